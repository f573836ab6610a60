// The world matrix changed for as long as a scope lives and put back however the scope ends (a script error passing
// through included). Main thread only, inside drawing.
#pragma once

#include "render/Matrix4.h"
#include "render/StateManagerM.h"

class GR_WorldScope {
public:
    // m x W (W the world matrix on entry), or m itself with replace; nothing at all unless apply.
    explicit GR_WorldScope(const Matrix4& m, bool replace = false, bool apply = true) : m_set(apply)
    {
        if (!m_set)
            return;
        GR_Matrix_Get(kMatrixWorld, &m_saved);
        Matrix4 world = m;
        if (!replace && !Matrix_IsIdentity(m_saved))
            Matrix_Multiply(&world, m, m_saved);
        GR_Matrix_Set(kMatrixWorld, world);
    }
    ~GR_WorldScope()
    {
        if (m_set)
            GR_Matrix_Set(kMatrixWorld, m_saved);
    }
    GR_WorldScope(const GR_WorldScope&) = delete;
    GR_WorldScope& operator=(const GR_WorldScope&) = delete;

private:
    bool m_set;
    Matrix4 m_saved{};
};
