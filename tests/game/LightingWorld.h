// The packed game in its test room (Room1: the lighting owner, walls of every shape, lights and a fog zone),
// with what the lighting tests share: lighting systems of their own, view 0's camera placed by the test, and the
// shadow buffers read back as edges.
#pragma once

#include "GameWorld.h"
#include "lighting/Lighting.h"
#include "render/VertexBuffer.h"

#include <cstring>
#include <vector>

constexpr int32_t kRoomLightingTest = 9;
constexpr int32_t kObjCircleDynamo = 8;
constexpr int32_t kObjFogZone = 16;
constexpr int32_t kObjLamp = 20;
constexpr int32_t kObjTvLight = 0;
constexpr int32_t kObjRmStartOwner = 23;
constexpr int32_t kObjWallTriangle = 47;

struct Edge {
    float x1, y1, x2, y2;
    bool operator==(const Edge&) const = default;
};

class LightingWorld : public GameWorld {
protected:
    static void SetUpTestSuite() { StartIn(kRoomLightingTest); }
    void SetUp() override
    {
        m_roomSystem = Tsl_Copy(Tsl_Global(vars::lighting));
        m_camera = Lit_ViewCamera(nullptr);
        m_view = Lit_CameraView(nullptr, nullptr, m_camera.v);
        m_angle = Call(fns::camera_get_view_angle, m_camera).Real();
        m_windowW = Call(fns::window_get_width).Real();
        m_windowH = Call(fns::window_get_height).Real();
    }
    // The room's owner keeps drawing its own lighting system, with the camera and the window as they were.
    void TearDown() override
    {
        Tsl_SetGlobal(vars::lighting, m_roomSystem.v);
        PlaceCamera(m_view.x, m_view.y, m_view.w, m_view.h, m_angle);
        Window(m_windowW, m_windowH);
    }
    static void Window(double w, double h) { Call(fns::window_set_size, N(w), N(h)); }

    static TslValue NewSystem(double scale, double blur)
    {
        return Tsl_New(nullptr, nullptr, Tsl_Global(vars::LightingSystem), N(scale), N(blur));
    }
    static ZZObjectBase* Object(const TslValue& value) { return Tsl_ObjectOf(value.v); }
    static double Field(const TslValue& system, const TSLNameRecord& name) { return Tsl_Get(system.v, name).Real(); }
    void PlaceCamera(double x, double y, double w, double h, double angle = 0)
    {
        Call(fns::camera_set_view_pos, m_camera, N(x), N(y));
        Call(fns::camera_set_view_size, m_camera, N(w), N(h));
        Call(fns::camera_set_view_angle, m_camera, N(angle));
    }

    // The edges a buffer holds: six vertices of three floats each, the end points taken from vertices 1 and 3.
    static std::vector<Edge> Edges(const TslValue& system, const TSLNameRecord& buffer)
    {
        std::vector<Edge> edges;
        const VertexBuffer* vb = VertexBuffer_Get(Tsl_Get(system.v, buffer).Int());
        if (!vb)
            return edges;
        EXPECT_EQ(vb->writePosition % 72, 0u);
        for (uint32_t at = 0; at + 72 <= vb->writePosition; at += 72) {
            float v[18];
            std::memcpy(v, vb->data + at, sizeof(v));
            edges.push_back({v[0], v[1], v[6], v[7]});
        }
        return edges;
    }
    // Writes into a system's static buffer between vertex_begin and vertex_end.
    template <typename Body>
    static void Fill(const TslValue& system, Body&& body)
    {
        static TslDirect begin{"vertex_begin"}, end{"vertex_end"};
        TslValue vb = Tsl_Get(system.v, vars::vb_static);
        Tsl_CallDirect(nullptr, nullptr, begin, vb, Tsl_Get(system.v, vars::vf));
        body(vb);
        Tsl_CallDirect(nullptr, nullptr, end, vb);
    }

    TslValue m_roomSystem;
    TslValue m_camera;
    LitView m_view{};
    double m_angle = 0;
    double m_windowW = 0, m_windowH = 0;
};
