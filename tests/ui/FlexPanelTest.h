// Flexpanel built-ins called by name in a small game: nodes are made and read through the built-ins, and every node
// goes with the test.
#pragma once

#include "support/BuiltinCall.h"

#include "core/RValue_Local.h"
#include "script/Script_Error.h"
#include "ui/FlexNode.h"
#include "ui/FlexPanel_Builtins.h"

#include <cmath>
#include <string>

class FlexPanelTest : public BuiltinTest {
protected:
    void SetUp() override
    {
        BuiltinTest::SetUp();
        // A whole-engine test before may have ended its game, whose end unloads the names script errors need.
        Error_SetVariableNamesLoaded(true);
        FlexPanel_RegisterBuiltins();
        FlexLayoutConfig()->pointScaleFactor = 1;
    }
    void TearDown() override
    {
        FlexNode_FreeAll();
        BuiltinTest::TearDown();
    }

    const RValue* NodeArg(const RValue& node) { return Kind(node.kind, node.v64); }
    // A new node from a description (none: a default node).
    const RValue& NewNode(const RValue* description = nullptr)
    {
        return description ? Call("flexpanel_create_node", {description}) : Call("flexpanel_create_node", {});
    }
    static FlexBox* Box(const RValue& node) { return FlexNode_FromId(node.v32); }

    // A variable of a struct result; null when absent.
    static const RValue* Field(const RValue& s, const char* key)
    {
        if (s.Kind() != VALUE_OBJECT || !s.obj)
            return nullptr;
        const RValue* v = s.obj->FindVarSlotByName(key);
        return v && v->Kind() != VALUE_UNSET ? v : nullptr;
    }
    static double Real(const RValue& s, const char* key)
    {
        const RValue* v = Field(s, key);
        return v ? v->val : -12345.0;
    }
    // {value, unit} of a length struct, the value -1 for NaN so that tables compare it.
    static std::pair<double, double> Length(const RValue& s)
    {
        double value = Real(s, "value");
        return {std::isnan(value) ? -1.0 : value, Real(s, "unit")};
    }
    static int32_t VariableCount(const RValue& s)
    {
        return s.obj && s.obj->m_pVariables ? s.obj->m_pVariables->Count() : 0;
    }
};
