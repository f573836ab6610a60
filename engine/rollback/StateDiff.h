// The two debugging tools of a desync: the state summary (what a state holds, readable) and the diff report (two
// states decoded and compared field by field and variable by variable, each difference with a path that says where it
// lies). Both print on the console.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

class CInstance;
class PropertyMap;
class ZZObjectBase;
struct RValue;

class StateDiff {
public:
    void Report(const uint8_t* first, int32_t firstSize, const uint8_t* second, int32_t secondSize);

private:
    void Instances(CInstance* a, CInstance* b);
    void Variables(const std::string& path, PropertyMap* a, PropertyMap* b);
    void Value(const std::string& path, const RValue* a, const RValue* b);
    void Object(const std::string& path, ZZObjectBase* a, ZZObjectBase* b);

    std::unordered_set<const void*> m_visited;
    int32_t m_position = 0;
    const char* m_name = "";
};
