// The puppet: a skeleton with one slot of every kind the draws and hit tests tell apart, on the skeleton game's
// white pages (SkeletonGame.h: page 0 is 4 x 4, page 1 8 x 8 and premultiplied).
//
// Bones root and arm (on root, 20 long). Slots in draw order:
//   "shine"   root, region "shine" (page 1, premultiplied), 8 x 8
//   "body"    root, region "square", 20 x 20, red, dark red
//   "tail"    root, mesh "square": 5 vertices (0,0) (10,0) (10,10) (0,10) (5,5), 12 triangle indices, green
//   "clip"    root, clipping: the square (-5,-5)-(5,5), ending at "inside"
//   "inside"  root, region "square", 20 x 20, blue, dark green
//   "outside" arm, region "square" at x 10, 6 x 6, white
//   "glow"    root, region "square", 2 x 2, yellow, additive
//   "hit"     root, bounding box (-10,-10)-(10,10)
// Animation "swing" (1 s): the arm turns from 0 to 90 degrees.
#pragma once

#include "core/RefArray.h"
#include "script/Code_Function.h"
#include "support/TestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace puppet {

// The id of the puppet's instance in the tests' rooms.
constexpr int32_t kInstanceId = 100001;

inline const char* const kJson = R"({
 "skeleton": {"spine": "4.0.64"},
 "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "length": 20}],
 "slots": [
  {"name": "shine", "bone": "root", "attachment": "shine"},
  {"name": "body", "bone": "root", "attachment": "square", "color": "ff0000ff", "dark": "ff0000"},
  {"name": "tail", "bone": "root", "attachment": "tail", "color": "00ff00ff"},
  {"name": "clip", "bone": "root", "attachment": "mask"},
  {"name": "inside", "bone": "root", "attachment": "square", "color": "0000ffff", "dark": "00ff00"},
  {"name": "outside", "bone": "arm", "attachment": "square"},
  {"name": "glow", "bone": "root", "attachment": "glow", "color": "ffff00ff", "blend": "additive"},
  {"name": "hit", "bone": "root", "attachment": "hit"}
 ],
 "skins": [{"name": "default", "attachments": {
  "shine": {"shine": {"width": 8, "height": 8}},
  "body": {"square": {"width": 20, "height": 20}},
  "tail": {"tail": {"type": "mesh", "path": "square", "uvs": [0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5],
                    "vertices": [0, 0, 10, 0, 10, 10, 0, 10, 5, 5],
                    "triangles": [0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4], "hull": 4}},
  "clip": {"mask": {"type": "clipping", "end": "inside", "vertexCount": 4, "vertices": [-5, -5, 5, -5, 5, 5, -5, 5]}},
  "inside": {"square": {"width": 20, "height": 20}},
  "outside": {"square": {"x": 10, "width": 6, "height": 6}},
  "glow": {"glow": {"path": "square", "width": 2, "height": 2}},
  "hit": {"hit": {"type": "boundingbox", "vertexCount": 4, "vertices": [-10, -10, 10, -10, 10, 10, -10, 10]}}
 }}],
 "animations": {"swing": {"bones": {"arm": {"rotate": [{"time": 0}, {"time": 1, "value": 90}]}}}}
})";

inline const char* const kAtlas = "p0.png\nsize: 4,4\nsquare\n  bounds: 0,0,4,4\n"
                                  "\np1.png\nsize: 8,8\npma: true\nshine\n  bounds: 0,0,8,8\n";

// A registered built-in called by name for self with numbers, and texts where a number is NaN (taken in order from
// texts); the result is the caller's to free.
inline RValue CallBuiltin(const char* name, const std::vector<double>& numbers, ZZObjectBase* self,
                          const std::vector<const char*>& texts = {})
{
    int32_t id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    std::vector<RValue> args(numbers.size());
    size_t text = 0;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (std::isnan(numbers[i]))
            RValue_InitString(&args[i], texts.at(text++));
        else
            RValue_InitReal(&args[i], numbers[i]);
    }
    RValue result;
    RValue_InitUndefined(&result);
    if (const BuiltinFunction* row = id >= 0 ? Function_GetRow(id) : nullptr)
        row->handler(result, self, self, int(args.size()), args.data());
    for (RValue& arg : args)
        RValue_Free(&arg);
    return result;
}

// An array result as numbers and texts, in order.
inline std::vector<std::string> Items(const RValue& array)
{
    std::vector<std::string> items;
    for (int32_t i = 0; array.Kind() == VALUE_ARRAY && array.arr && i < array.arr->length; ++i) {
        const RValue& item = array.arr->items[i];
        items.push_back(item.Kind() == VALUE_STRING ? Text(item) : std::to_string(int64_t(std::lround(item.val))));
    }
    return items;
}

// The puppet without its animation.
inline std::string StillJson()
{
    std::string json = kJson;
    const size_t at = json.find(",\n \"animations\"");
    return json.substr(0, at) + "\n}";
}

} // namespace puppet
