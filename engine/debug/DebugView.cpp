/*
 * Builds the debug overlay's views: windows holding collapsible sections, which hold controls that
 * show and edit values through debug references. Views, sections and controls share one base with
 * previous and next links, so the same list helpers and walks serve the three levels, and each
 * parent deletes its children. DebugControl_New checks the reference indexes, builds a control and
 * adds it to the current section of the current view, making either when missing. When drawn, a
 * control reads its references afresh and writes an edit back at once. Pressed buttons only queue
 * their callable, which DebugOverlay_RunQueuedCalls runs later.
 */
#include "debug/DebugView.h"

#include "assets/CSprite.h"
#include "assets/Sprite_Table.h"
#include "assets/TexturePages.h"
#include "core/GC.h"
#include "core/MemoryManager.h"
#include "core/RValue.h"
#include "core/RValue_Compare.h"
#include "core/StringBuilder.h"
#include "data/Json_Value.h"
#include "data/Json_Writer.h"
#include "debug/DebugOverlay_State.h"
#include "debug/DebugOverlay_Windows.h"
#include "debug/DebugRef.h"
#include "platform/window/OSDisplay.h"
#include "render/GR_TexturePage.h"
#include "script/Code_Method.h"

#include <imgui.h>
#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

// The size of a text input's buffer with its terminating zero, so at most 1023 bytes of text are
// shown and edited.
constexpr int32_t kEditBytes = 1024;

// The state shared by the functions here: the list of views, the one that new sections go into,
// the id counter and the calls waiting to run.
struct ViewState {
    DBGView* first = nullptr;
    DBGView* last = nullptr;
    // Null only while there is no view: making a view selects it, and deleting the selected one
    // moves on to a neighbour.
    DBGView* current = nullptr;
    // One counter for views, sections and controls alike. Ids are not handed out again after a
    // deletion, so a new control does not take over the ImGui state of a deleted one.
    uint32_t nextId = 0;
    // Copies owned by the queue, each released after its run.
    std::deque<RValue> calls;
};
ViewState g_views;

// Null becomes an empty string, so names and labels can go to ImGui without a check. The holder
// releases the copy with MemoryManager::Free.
char* Copy(const char* text)
{
    return MemoryManager::StrDup(text ? text : "");
}

// Appends to a doubly linked list of controls.
template <typename T>
void Append(T** first, T** last, T* item)
{
    // The old tail is stored in the item before the tail moves, otherwise the item would link back
    // to itself.
    item->previous = *last;
    item->next = nullptr;
    if (*last)
        (*last)->next = item;
    else
        *first = item;
    *last = item;
}

// Takes an item out of its list without deleting it. The item must be in that list. Its own
// previous and next stay as they were, and DebugView_Delete reads previous after this call.
template <typename T>
void Unlink(T** first, T** last, T* item)
{
    if (item->previous)
        item->previous->next = item->next;
    else
        *first = static_cast<T*>(item->next);
    if (item->next)
        item->next->previous = item->previous;
    else
        *last = static_cast<T*>(item->previous);
}

// The text of a value as the string builder writes it, used for watches, text controls and
// drop-down entries without a name.
std::string TextOf(const RValue* value)
{
    StringBuilder text;
    text.AppendValue(value);
    return text.Text();
}

// A value read through a reference, released with the holder.
struct Read {
    RValue value;
    bool ok;
    explicit Read(int32_t ref)
    {
        // The value is set up before the read because the destructor frees it whether or not the
        // read succeeds.
        RValue_InitUnset(&value);
        ok = DebugRef_Get(DebugRef_At(ref), &value);
    }
    ~Read() { RValue_Free(&value); }
    // A copied holder would release the same value a second time.
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
};

void Write(int32_t ref, const RValue* value)
{
    DebugRef_Set(DebugRef_At(ref), value);
}

// Hands the number over as a real. Sliders use it even in their integer form, as do drop-downs
// made from a specification.
void WriteReal(int32_t ref, double number)
{
    RValue value;
    RValue_InitReal(&value, number);
    Write(ref, &value);
}

// The base of the controls that work on one reference, shown with a label.
class RefControl : public DBGControl {
public:
    // A null label falls back to the reference's name, while an empty one stays empty.
    RefControl(uint32_t singleColumn, const char* label, int32_t reference, bool copies)
        : DBGControl(singleColumn), m_label(Copy(label ? label : RefName(reference))), m_ref(reference),
          m_copies(copies)
    {
    }
    ~RefControl() override { MemoryManager::Free(m_label); }

    // Fills one row of the two-column layout: the label, then the widget. The two NextColumn calls
    // leave the cursor in the first column for the next control, so Widget must not change column
    // itself.
    void Draw() override
    {
        ImGui::TextUnformatted(m_label);
        ImGui::NextColumn();
        char id[32];
        // Text after ## is not shown but counts for the widget's identity, so the address gives
        // each control its own.
        std::snprintf(id, sizeof id, "##%p", static_cast<void*>(this));
        const Read read(m_ref);
        // A reference that cannot be read still gets its widget, but disabled, so the row keeps
        // its place and no edit is made through it.
        if (!read.ok)
            ImGui::BeginDisabled();
        Widget(id, read);
        if (!read.ok)
            ImGui::EndDisabled();
        ImGui::NextColumn();
    }
    void SaveValue(JsonWriter& writer) override
    {
        const DebugRef* ref = DebugRef_At(m_ref);
        const Read read(m_ref);
        // A value that cannot be read leaves its key out, so pasting the text later does not touch
        // that variable.
        if (!m_copies || !ref || !read.ok)
            return;
        writer.Key(ref->name);
        Json_WriteValue(writer, ref->name, &read.value);
    }
    // Called with each key of the pasted object. The match is on the reference's name and not on
    // the label, so two controls whose references share a name both take the value.
    void LoadValue(const char* key, json_object* json) override
    {
        const DebugRef* ref = DebugRef_At(m_ref);
        if (!m_copies || !ref || std::strcmp(key, ref->name) != 0)
            return;
        RValue value;
        RValue_InitUnset(&value);
        Json_ToValue(key, json, &value);
        DebugRef_Set(ref, &value);
        RValue_Free(&value);
    }

    static const char* RefName(int32_t reference)
    {
        const DebugRef* ref = DebugRef_At(reference);
        return ref ? ref->name : "";
    }

protected:
    virtual void Widget(const char* id, const Read& read) = 0;

    char* m_label;
    int32_t m_ref;
    // False keeps the control out of copy and paste, as for DBGWatch, which only shows its value.
    bool m_copies;
};

class DBGCheckBox final : public RefControl {
public:
    DBGCheckBox(const char* label, int32_t ref) : RefControl(0, label, ref, true) {}

private:
    void Widget(const char* id, const Read& read) override
    {
        // Refreshed from the variable on each draw, so a change made by a script shows at once.
        // Checkbox then flips it in place when clicked.
        m_shown = read.ok && RValue_ToBool(&read.value);
        if (ImGui::Checkbox(id, &m_shown)) {
            RValue value;
            RValue_InitBool(&value, m_shown);
            Write(m_ref, &value);
        }
    }
    bool m_shown = false;
};

class DBGColour final : public RefControl {
public:
    DBGColour(const char* label, int32_t ref) : RefControl(0, label, ref, true) {}

private:
    void Widget(const char* id, const Read& read) override
    {
        // The lowest byte is red, then green, blue and alpha: 0xFF0000FF is opaque red. A failed
        // read shows as opaque white.
        const uint32_t colour = read.ok ? uint32_t(RValue_ToInt32(&read.value)) : 0xFFFFFFFFu;
        float c[4];
        for (int i = 0; i < 4; ++i)
            c[i] = float((colour >> (8 * i)) & 0xFF) / 255.0f;
        if (ImGui::ColorEdit4(id, c)) {
            // Built in 64 bits so that a high alpha does not make the number negative: opaque red
            // is written as 4278190335.
            int64_t rebuilt = 0;
            // ImGui lets components be typed in, so each is clamped to 0 to 255 before it is
            // shifted, otherwise it would spill into its neighbour's byte.
            for (int i = 0; i < 4; ++i)
                rebuilt |= int64_t(std::clamp(int32_t(c[i] * 255.0f), 0, 255)) << (8 * i);
            RValue value;
            RValue_InitInt64(&value, rebuilt);
            Write(m_ref, &value);
        }
    }
};

// A choice from a list, in one of two forms. A specification string fills m_numbers and leaves
// m_values empty; an array of values does the reverse. Whether m_values is empty decides how
// entries are compared and written.
class DBGDropDown final : public RefControl {
public:
    DBGDropDown(const char* label, int32_t ref, const DebugControlSettings& s) : RefControl(0, label, ref, true)
    {
        if (s.specification) {
            m_specification = Copy(s.specification);
            // Starts at -1 so that a first entry without a number gets 0. An entry without a
            // number takes the one before plus one: "Low,Mid:5,High" gives 0, 5 and 6.
            int64_t number = -1;
            std::string text = s.specification;
            // The test includes the end of the text, so an empty specification yields one empty
            // entry numbered 0, and a trailing comma adds an empty last entry.
            for (size_t start = 0; start <= text.size();) {
                size_t comma = text.find(',', start);
                if (comma == std::string::npos)
                    comma = text.size();
                std::string entry = text.substr(start, comma - start);
                const size_t colon = entry.find(':');
                if (colon != std::string::npos) {
                    number = std::atoi(entry.c_str() + colon + 1);
                    entry.resize(colon);
                } else {
                    ++number;
                }
                m_names.push_back(entry);
                m_numbers.push_back(number);
                start = comma + 1;
            }
            return;
        }
        for (int32_t i = 0; i < s.entryCount; ++i) {
            RValue copy;
            RValue_InitUnset(&copy);
            // The list keeps its own copies, which the destructor releases. An entry without a
            // name is labelled with its value's text, taken once here and not refreshed.
            RValue_Copy(&copy, &s.values[i]);
            m_values.push_back(std::move(copy));
            m_names.push_back(s.names && s.names[i] ? s.names[i] : TextOf(&s.values[i]));
        }
    }
    ~DBGDropDown() override
    {
        MemoryManager::Free(m_specification);
        for (RValue& v : m_values)
            RValue_Free(&v);
    }
    int32_t EntryCount() const { return int32_t(m_names.size()); }
    int64_t Number(int32_t i) const { return m_numbers[size_t(i)]; }
    // The entry the value selects: the first whose number or value equals it; 0 when none does.
    int32_t Current(const Read& read) const
    {
        if (!read.ok)
            return 0;
        // With duplicates the first match wins, so choosing the second of two equal entries shows
        // the first one on the next draw.
        for (int32_t i = 0; i < EntryCount(); ++i) {
            const bool equal = m_values.empty()
                                   ? double(m_numbers[size_t(i)]) == RValue_ToReal(&read.value)
                                   : RValue_Compare(&m_values[size_t(i)], &read.value, g_MathEpsilon,
                                                    COMPARE_EQUALITY) == 0;
            if (equal)
                return i;
        }
        return 0;
    }

private:
    void Widget(const char* id, const Read& read) override
    {
        int current = Current(read);
        // ImGui takes a plain function pointer, so the lambda captures nothing and gets the
        // control through data. The strings it hands out stay valid because m_names does not
        // change after construction.
        const auto getter = [](void* data, int i, const char** out) {
            *out = static_cast<DBGDropDown*>(data)->m_names[size_t(i)].c_str();
            return true;
        };
        // The 4 is the number of rows the open list shows before it scrolls.
        if (ImGui::Combo(id, &current, getter, this, EntryCount(), 4)) {
            if (m_values.empty())
                WriteReal(m_ref, double(m_numbers[size_t(current)]));
            else
                Write(m_ref, &m_values[size_t(current)]);
        }
    }

    char* m_specification = nullptr;
    std::vector<std::string> m_names;
    std::vector<int64_t> m_numbers;
    std::vector<RValue> m_values;
};

// Draws nothing itself: it moves the cursor back to the line of the previous item, so the next
// control lands beside it.
class DBGSameLine final : public DBGControl {
public:
    DBGSameLine() : DBGControl(1) {}
    void Draw() override { ImGui::SameLine(); }
};

class DBGSlider : public RefControl {
public:
    DBGSlider(const char* label, int32_t ref, const DebugControlSettings& s)
        : RefControl(0, label, ref, true), m_minimum(s.minimum), m_maximum(s.maximum), m_step(s.step)
    {
    }

protected:
    void Widget(const char* id, const Read& read) override
    {
        float value = read.ok ? float(RValue_ToReal(&read.value)) : 0.0f;
        // A negative step means a continuous slider. Otherwise the slider moves over step indexes:
        // with minimum 0, maximum 1 and step 0.25 the indexes run from 0 to 4, and index 3 writes
        // 0.75.
        if (m_step >= 0) {
            int index = int((value - m_minimum) / m_step);
            char shown[64];
            // The finished number serves as the slider's format string. It holds no conversion, so
            // ImGui prints it as it stands and the user sees the value, not the step index. A
            // value of 0.6 shows as 0.600 while the handle sits at index 2.
            std::snprintf(shown, sizeof shown, "%.3f", value);
            if (ImGui::SliderInt(id, &index, 0, int((m_maximum - m_minimum) / m_step), shown))
                WriteReal(m_ref, double(float(index * m_step + m_minimum)));
            return;
        }
        if (ImGui::SliderFloat(id, &value, float(m_minimum), float(m_maximum), "%.3f"))
            WriteReal(m_ref, double(value));
    }

    double m_minimum, m_maximum, m_step;
};

// The whole-number form of the slider. It differs only in how it reads, shows and writes the
// value; label, range, copy and paste come from the base classes.
class DBGSliderInt final : public DBGSlider {
public:
    using DBGSlider::DBGSlider;

private:
    void Widget(const char* id, const Read& read) override
    {
        int value = read.ok ? RValue_ToInt32(&read.value) : 0;
        if (m_step >= 0) {
            int index = int((value - m_minimum) / m_step);
            char shown[32];
            std::snprintf(shown, sizeof shown, "%d", value);
            // With minimum 10 and step 5, index 3 writes 10 + 15 = 25. The result is a whole
            // number but is still written as a real.
            if (ImGui::SliderInt(id, &index, 0, int((m_maximum - m_minimum) / m_step), shown))
                WriteReal(m_ref, double(int32_t(m_minimum) + int32_t(index * m_step)));
            return;
        }
        if (ImGui::SliderInt(id, &value, int(m_minimum), int(m_maximum), "%d"))
            WriteReal(m_ref, double(value));
    }
};

class DBGWatch final : public RefControl {
public:
    DBGWatch(const char* label, int32_t ref) : RefControl(0, label, ref, false) {}

private:
    void Widget(const char*, const Read& read) override
    {
        // The temporary string lives until the call returns, so its pointer may be passed on here
        // but must not be kept.
        ImGui::TextUnformatted(read.ok ? TextOf(&read.value).c_str() : "Unable to evaluate");
    }
};

// Edits a value as text. m_kind picks what is written back: 2 a 64-bit integer, 3 a real, any
// other number a string.
class DBGTextInput final : public RefControl {
public:
    DBGTextInput(const char* label, int32_t ref, int32_t kind) : RefControl(0, label, ref, true), m_kind(kind) {}

private:
    void Widget(const char* id, const Read& read) override
    {
        const std::string text = read.value.Kind() == VALUE_UNSET ? "unset" : TextOf(&read.value);
        // Refilled from the variable on each draw. While the field is being edited ImGui works on
        // its own copy of the text, so this does not disturb the typing.
        std::snprintf(m_edit, sizeof m_edit, "%s", text.c_str());
        // True whenever the text changes, so the variable is written at each keystroke and not
        // only on Enter.
        if (!ImGui::InputText(id, m_edit, kEditBytes))
            return;
        RValue value;
        RValue_InitUnset(&value);
        // Parsing stops at the first character that does not fit: "12ab" gives 12, and text
        // without a leading number gives 0.
        if (m_kind == 2)
            RValue_InitInt64(&value, std::strtoll(m_edit, nullptr, 10));
        else if (m_kind == 3)
            RValue_InitReal(&value, std::strtod(m_edit, nullptr));
        else
            RValue_InitString(&value, m_edit);
        Write(m_ref, &value);
        RValue_Free(&value);
    }
    int32_t m_kind;
    char m_edit[kEditBytes] = {};
};

// The frame's entry of a sprite and the part of it a sprite button shows.
struct SpriteFrame {
    const CSprite* sprite;
    const TexturePageEntry* entry;
    int32_t frame;
};

// Resolves a sprite and a frame reference to something drawable. False, with out untouched, when
// either cannot be read, the sprite is unknown or has no frames, or the frame has no entry.
bool FrameOf(const Read& sprite, const Read& frame, SpriteFrame* out)
{
    if (!sprite.ok || !frame.ok)
        return false;
    const CSprite* data = Sprite_Data(RValue_ToInt32(&sprite.value));
    if (!data || data->numFrames <= 0)
        return false;
    // Wraps any frame number into range, negative ones too. With 4 frames, 5 becomes 1, and -1
    // becomes (-1 + 4) % 4 = 3.
    const int32_t index = ((RValue_ToInt32(&frame.value) % data->numFrames) + data->numFrames) % data->numFrames;
    const TexturePageEntry* entry = data->FrameEntry(index);
    if (!entry)
        return false;
    *out = {data, entry, index};
    return true;
}

// Shows one frame of a sprite, with both the sprite and the frame number read through references.
// It does not derive from RefControl because it has two references to read, copy and paste.
class DBGSprite : public DBGControl {
public:
    DBGSprite(uint32_t singleColumn, const char* label, int32_t sprite, int32_t frame, int32_t width, int32_t height)
        : DBGControl(singleColumn), m_label(Copy(label ? label : RefControl::RefName(sprite))), m_sprite(sprite),
          m_frame(frame), m_width(width), m_height(height)
    {
    }
    ~DBGSprite() override { MemoryManager::Free(m_label); }

    void Draw() override
    {
        ImGui::TextUnformatted(m_label);
        ImGui::NextColumn();
        const Read sprite(m_sprite), frame(m_frame);
        SpriteFrame f{};
        // Even without a picture the row must reach its second NextColumn, or the controls after
        // it would start in the wrong column.
        if (!FrameOf(sprite, frame, &f)) {
            ImGui::BeginDisabled();
            ImGui::TextUnformatted("-");
            ImGui::EndDisabled();
            ImGui::NextColumn();
            return;
        }
        ImGui::Text("%s - frame %d/%d", f.sprite->name ? f.sprite->name : "", f.frame, f.sprite->numFrames);
        const TexturePage* page = GR_Texture_Get(f.entry->page, false, false, true, false);
        const int32_t w = m_width > 0 ? m_width : f.entry->cropWidth;
        // Without a height the picture keeps its proportions: a 64 x 32 crop shown 128 wide
        // becomes 32 * 128 / 64 = 64 high. A crop of width 0 gives height 0 and avoids the
        // division.
        const int32_t h = m_height > 0 ? m_height
                                       : (f.entry->cropWidth ? int32_t(f.entry->cropHeight * w / f.entry->cropWidth) : 0);
        const ImVec2 start = ImGui::GetCursorPos();
        ImGui::SetCursorPos(ImVec2(start.x + f.entry->xOffset, start.y + f.entry->yOffset));
        if (page) {
            // Texture coordinates run from 0 to 1, so page pixels are multiplied by the size of
            // one texel: x 512 on a page 2048 wide gives 0.25.
            const ImVec2 uv0(f.entry->x * page->texelWidth, f.entry->y * page->texelHeight);
            const ImVec2 uv1((f.entry->x + f.entry->cropWidth) * page->texelWidth,
                             (f.entry->y + f.entry->cropHeight) * page->texelHeight);
            ImGui::Image(page->texture, ImVec2(float(w), float(h)), uv0, uv1);
        }
        // Counted from the saved start and not from the image, so the row gets the same height
        // when the texture page is not available.
        ImGui::SetCursorPos(ImVec2(start.x + float(w), start.y + float(h)));
        ImGui::NextColumn();
    }
    void SaveValue(JsonWriter& writer) override
    {
        // Sprite and frame are stored under their own names, and one that cannot be read is left
        // out without dropping the other.
        for (int32_t r : {m_sprite, m_frame}) {
            const DebugRef* ref = DebugRef_At(r);
            const Read read(r);
            if (ref && read.ok) {
                writer.Key(ref->name);
                Json_WriteValue(writer, ref->name, &read.value);
            }
        }
    }
    void LoadValue(const char* key, json_object* json) override
    {
        for (int32_t r : {m_sprite, m_frame}) {
            const DebugRef* ref = DebugRef_At(r);
            // The loop goes on after a match too, since both references may carry the same name.
            if (!ref || std::strcmp(key, ref->name) != 0)
                continue;
            RValue value;
            RValue_InitUnset(&value);
            Json_ToValue(key, json, &value);
            DebugRef_Set(ref, &value);
            RValue_Free(&value);
        }
    }

protected:
    char* m_label;
    int32_t m_sprite, m_frame, m_width, m_height;
};

// A sprite frame, or a part of it, as a button. It is a one-column control, so it draws no label
// and changes no column. Copy and paste come from DBGSprite and cover the sprite and the frame,
// not the callback.
class DBGSpriteButton final : public DBGSprite {
public:
    DBGSpriteButton(int32_t callback, int32_t sprite, int32_t frame, const DebugControlSettings& s)
        : DBGSprite(1, "", sprite, frame, s.width, s.height), m_callback(callback), m_settings(s)
    {
    }
    void Draw() override
    {
        const Read callback(m_callback), sprite(m_sprite), frame(m_frame);
        SpriteFrame f{};
        if (!FrameOf(sprite, frame, &f))
            return;
        const TexturePageEntry& e = *f.entry;
        // An offset beyond the crop falls back to 0, and the part is then cut to what remains.
        // With a crop 64 wide and offset 48, a part width of 32 becomes 16, as does a width of 0,
        // which asks for the whole crop.
        const int32_t xOffset = m_settings.xOffset <= e.cropWidth ? m_settings.xOffset : 0;
        const int32_t yOffset = m_settings.yOffset <= e.cropHeight ? m_settings.yOffset : 0;
        const int32_t partW = std::min(m_settings.partWidth > 0 ? m_settings.partWidth : e.cropWidth, e.cropWidth - xOffset);
        const int32_t partH =
            std::min(m_settings.partHeight > 0 ? m_settings.partHeight : e.cropHeight, e.cropHeight - yOffset);
        const int32_t w = m_width > 0 ? m_width : partW;
        const int32_t h = m_height > 0 ? m_height : partH;
        const TexturePage* page = GR_Texture_Get(e.page, false, false, true, false);
        // A button whose callback cannot be read or called is still drawn, but disabled.
        const bool enabled = callback.ok && RValue_IsCallable(&callback.value);
        const ImVec2 start = ImGui::GetCursorPos();
        ImGui::SetCursorPos(ImVec2(start.x + e.xOffset + xOffset, start.y + e.yOffset + yOffset));
        if (!enabled)
            ImGui::BeginDisabled();
        ImGui::PushID(this);
        bool pressed = false;
        if (page) {
            const ImVec2 uv0((e.x + xOffset) * page->texelWidth, (e.y + yOffset) * page->texelHeight);
            const ImVec2 uv1((e.x + xOffset + partW) * page->texelWidth, (e.y + yOffset + partH) * page->texelHeight);
            // The -1 asks for the frame padding of the current ImGui style.
            pressed = ImGui::ImageButton(page->texture, ImVec2(float(w), float(h)), uv0, uv1, -1,
                                         ImGui::ColorConvertU32ToFloat4(m_settings.background),
                                         ImGui::ColorConvertU32ToFloat4(m_settings.tint));
        }
        ImGui::PopID();
        if (!enabled)
            ImGui::EndDisabled();
        if (pressed)
            DebugOverlay_QueueCall(&callback.value);
    }

private:
    int32_t m_callback;
    DebugControlSettings m_settings;
};

class DBGButton final : public DBGControl {
public:
    DBGButton(const char* label, int32_t ref, int32_t width, int32_t height)
        : DBGControl(1), m_label(Copy(label)), m_ref(ref), m_width(width), m_height(height)
    {
    }
    ~DBGButton() override { MemoryManager::Free(m_label); }
    void Draw() override
    {
        if (m_ref < 0)
            return;
        const Read read(m_ref);
        // Checked on each draw, so the button turns on or off as the variable gains or loses a
        // callable. A width or height of 0 lets ImGui fit the button to its label.
        const bool enabled = read.ok && RValue_IsCallable(&read.value);
        if (!enabled)
            ImGui::BeginDisabled();
        const bool pressed = ImGui::Button(m_label, ImVec2(float(m_width), float(m_height)));
        if (!enabled)
            ImGui::EndDisabled();
        if (pressed && enabled)
            DebugOverlay_QueueCall(&read.value);
    }

private:
    char* m_label;
    int32_t m_ref, m_width, m_height;
};

class DBGText final : public DBGControl {
public:
    DBGText(const char* label, int32_t ref) : DBGControl(1), m_label(Copy(label)), m_ref(ref) {}
    ~DBGText() override { MemoryManager::Free(m_label); }
    void Draw() override
    {
        // A negative reference means fixed text. With a reference the value is shown instead and
        // the label is not used.
        if (m_ref < 0) {
            ImGui::TextUnformatted(m_label);
            return;
        }
        const Read read(m_ref);
        ImGui::TextUnformatted(read.ok ? TextOf(&read.value).c_str() : "Unable to evaluate");
    }

private:
    char* m_label;
    int32_t m_ref;
};

class DBGTextSeparator final : public DBGControl {
public:
    DBGTextSeparator(const char* label, int32_t ref, float alignment)
        : DBGControl(1), m_label(Copy(label)), m_ref(ref), m_alignment(alignment)
    {
    }
    ~DBGTextSeparator() override { MemoryManager::Free(m_label); }
    // The library (1.86) has no separator with text: the text is placed by its alignment above a separator.
    void Draw() override
    {
        std::string text = m_label;
        if (m_ref >= 0) {
            const Read read(m_ref);
            text = read.ok ? TextOf(&read.value) : "Unable to evaluate";
        }
        const float free = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(text.c_str()).x;
        // Alignment shares out the free width: 0 is left, 0.5 centred, 1 right. With 200 free, 0.5
        // indents by 100. Text wider than the window makes the free width negative, and the clamp
        // then keeps it at the left.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, free * m_alignment));
        ImGui::TextUnformatted(text.c_str());
        ImGui::Separator();
    }

private:
    char* m_label;
    int32_t m_ref;
    float m_alignment;
};

// DebugControl_NewView sets the current view, so the result is not null. The position -1, -1
// leaves the placement to ImGui.
DBGView* EnsureView()
{
    if (!g_views.current)
        DebugControl_NewView("Default", true, -1, -1, 500, 400);
    return g_views.current;
}

void Opened()
{
    DebugOverlay_OpenWindow(kDebugWindowDebugView);
}

// Passing this check once is enough for a control's whole life, because records are never removed
// from the reference table.
bool ValidRef(int32_t ref)
{
    return ref >= 0 && ref < DebugRef_Count();
}

// Copy and paste of a section's values as JSON text (the clipboard's).
void DebugSection_CopyValues(DBGSection* section, JsonWriter& writer)
{
    writer.BeginObject();
    for (DBGControl* c = section->first; c; c = c->next)
        c->SaveValue(writer);
    writer.EndObject();
}

void DebugSection_PasteValues(DBGSection* section, const char* text)
{
    // Text that does not parse gives null and changes nothing. Valid JSON that is not an object is
    // ignored too, but its tree must still be released.
    json_object* tree = json_tokener_parse(text);
    if (!tree)
        return;
    if (json_object_is_type(tree, json_type_object)) {
        json_object_object_foreach(tree, key, value)
        {
            // Each key is offered to each control, so the order of keys does not matter and a key
            // that matches no control is skipped.
            for (DBGControl* c = section->first; c; c = c->next)
                c->LoadValue(key, value);
        }
    }
    // Releases the whole tree. The values handed to the controls belong to it and must not be kept
    // past this point.
    json_object_put(tree);
}

// The current view (a visible "Default" view of 500 x 400 made when none) and its current section (a "Default"
// section, open, made when none); the control is appended to it.
void DebugView_AddControl(DBGControl* control)
{
    DBGView* view = EnsureView();
    if (!view->current)
        DebugControl_NewSection("Default", true);
    DBGSection* section = view->current;
    Append(&section->first, &section->last, control);
}

class TQDebugViewControl final : public TQDebugWindowBase {
public:
    TQDebugViewControl() : TQDebugWindowBase("DebugView", kDebugWindowDebugView) {}
    void Draw() override
    {
        // The cast holds because only DBGView objects are linked into this list; sections and
        // controls have lists of their own.
        for (DBGView* view = g_views.first; view; view = static_cast<DBGView*>(view->next))
            view->Draw();
    }
};

} // namespace

// The id is what the drawing code pushes on ImGui's ID stack, so sections or controls with the
// same name do not share state.
DBGControl::DBGControl(uint32_t single) : singleColumn(single), id(g_views.nextId++) {}

DBGView::DBGView(const char* viewName, bool shown, int32_t left, int32_t top, int32_t w, int32_t h)
    : DBGControl(1), name(Copy(viewName)), visible(shown), x(left), y(top), width(w), height(h)
{
}

DBGView::~DBGView()
{
    // The next link is read before the section is deleted. Each section in turn deletes its
    // controls.
    while (DBGSection* section = first) {
        first = static_cast<DBGSection*>(section->next);
        delete section;
    }
    MemoryManager::Free(name);
}

void DBGView::Draw()
{
    if (!placed) {
        // Only when both coordinates are -1 is the position left to ImGui; -1 and 10 would place
        // the window at (-1, 10).
        if (x != -1 || y != -1)
            ImGui::SetNextWindowPos(ImVec2(float(x), float(y)));
        ImGui::SetNextWindowSize(ImVec2(float(width), float(height)));
        placed = true;
    }
    ImGui::SetNextWindowCollapsed(collapsed, ImGuiCond_Always);
    if (!visible)
        return;
    char title[256];
    // The address after ## gives views with the same name separate windows. The name is cut at 200
    // bytes so that the address always fits in the buffer.
    std::snprintf(title, sizeof title, "%.200s##%p", name, static_cast<void*>(this));
    // The window's close button clears visible. The view stays in the list, and its menu item can
    // show it again.
    ImGui::Begin(title, &visible);
    if (!ImGui::IsWindowCollapsed()) {
        ImGui::BeginChild("##Sections");
        for (DBGSection* s = first; s; s = static_cast<DBGSection*>(s->next)) {
            ImGui::PushID(int(s->id));
            s->Draw();
            ImGui::PopID();
        }
        ImGui::EndChild();
    }
    // Takes over what the user did with the title bar. The stored state is forced on the window at
    // each draw, so without this line a click to collapse or expand would be undone at the next
    // one.
    collapsed = ImGui::IsWindowCollapsed();
    ImGui::End();
}

DBGSection::DBGSection(const char* sectionName, bool open, DBGView* owner)
    : DBGControl(1), name(Copy(sectionName)), view(owner), openAtFirst(open)
{
}

DBGSection::~DBGSection()
{
    while (DBGControl* control = first) {
        first = control->next;
        delete control;
    }
    MemoryManager::Free(name);
}

void DBGSection::Draw()
{
    // The overlap flag lets the two buttons lying on the header take the mouse; otherwise the
    // header would catch their clicks. The open setting only counts until ImGui has stored a state
    // for the header.
    const ImGuiTreeNodeFlags flags =
        (openAtFirst ? ImGuiTreeNodeFlags_DefaultOpen : 0) | ImGuiTreeNodeFlags_AllowItemOverlap;
    const bool open = ImGui::CollapsingHeader(name, flags);
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Two buttons 60 wide with a gap of 2: Copy runs from 122 to 62 before the right edge and
    // Paste fills the last 60. Both come before the test for a closed section, so they work on one
    // as well.
    ImGui::SameLine(right - 122);
    if (ImGui::Button("Copy##foo", ImVec2(60, 20))) {
        JsonWriter writer(JsonLayout::Pretty);
        DebugSection_CopyValues(this, writer);
        OSClipboard_SetText(writer.Data());
    }
    ImGui::SameLine(right - 60);
    if (ImGui::Button("Paste##foo", ImVec2(60, 20)) && OSClipboard_HasText())
        DebugSection_PasteValues(this, OSClipboard_GetText().c_str());
    if (!open)
        return;
    // A section starts in one column, and the layout changes only where one-column and two-column
    // controls meet. The last call after the loop returns to one column for whatever is drawn
    // next.
    uint32_t previous = 1;
    for (DBGControl* c = first; c; c = c->next) {
        ImGui::PushID(int(c->id));
        if (c->singleColumn != previous)
            ImGui::Columns(c->singleColumn ? 1 : 2, nullptr, true);
        previous = c->singleColumn;
        c->Draw();
        ImGui::PopID();
    }
    ImGui::Columns(1);
}

DBGView* DebugControl_NewView(const char* name, bool visible, int32_t x, int32_t y, int32_t width, int32_t height)
{
    auto* view = new DBGView(name, visible, x, y, width, height);
    // Append needs pointers to DBGControl pointers, and the address of a DBGView pointer does not
    // convert to that. The ends of the list are therefore changed in local copies and stored back
    // with casts; without storing them back the list would lose the view.
    DBGControl* first = g_views.first, *last = g_views.last;
    Append(&first, &last, static_cast<DBGControl*>(view));
    g_views.first = static_cast<DBGView*>(first);
    g_views.last = static_cast<DBGView*>(last);
    g_views.current = view;
    Opened();
    return view;
}

DBGSection* DebugControl_NewSection(const char* name, bool open)
{
    // The new section goes to the end of the current view and becomes its current section, so the
    // controls made next land in it.
    DBGView* view = EnsureView();
    auto* section = new DBGSection(name, open, view);
    DBGControl* first = view->first, *last = view->last;
    Append(&first, &last, static_cast<DBGControl*>(section));
    view->first = static_cast<DBGSection*>(first);
    view->last = static_cast<DBGSection*>(last);
    view->current = section;
    Opened();
    return section;
}

// Returns null before anything is made when a needed reference is out of range, so a failed call
// adds neither a control nor a default view. The meaning of the references depends on the kind: a
// sprite takes sprite and frame, a sprite button callback, sprite and frame.
DBGControl* DebugControl_New(DebugControlKind kind, const char* label, int32_t ref, int32_t second, int32_t third,
                             const DebugControlSettings& s)
{
    const bool needsRef = kind != kControlSameLine && kind != kControlText && kind != kControlTextSeparator;
    if (needsRef && !ValidRef(ref))
        return nullptr;
    // For text and separators -1 stands for no reference, which shows the label; any other index
    // must be in the table.
    if ((kind == kControlText || kind == kControlTextSeparator) && ref != -1 && !ValidRef(ref))
        return nullptr;
    if ((kind == kControlSprite || kind == kControlSpriteButton) && !ValidRef(second))
        return nullptr;
    if (kind == kControlSpriteButton && !ValidRef(third))
        return nullptr;
    DBGControl* control = nullptr;
    switch (kind) {
    case kControlButton: control = new DBGButton(label ? label : "", ref, s.width, s.height); break;
    case kControlCheckBox: control = new DBGCheckBox(label, ref); break;
    case kControlColour: control = new DBGColour(label, ref); break;
    case kControlDropDown: control = new DBGDropDown(label, ref, s); break;
    case kControlSameLine: control = new DBGSameLine(); break;
    case kControlSlider: control = new DBGSlider(label, ref, s); break;
    case kControlSliderInt: control = new DBGSliderInt(label, ref, s); break;
    case kControlSprite: control = new DBGSprite(0, label, ref, second, s.width, s.height); break;
    case kControlSpriteButton: control = new DBGSpriteButton(ref, second, third, s); break;
    case kControlText: control = new DBGText(label, ref); break;
    case kControlTextInput: control = new DBGTextInput(label, ref, s.textKind); break;
    case kControlTextSeparator: control = new DBGTextSeparator(label, ref, s.alignment); break;
    case kControlWatch: control = new DBGWatch(label, ref); break;
    }
    DebugView_AddControl(control);
    Opened();
    return control;
}

// Compares addresses and does not look inside the argument, so a pointer that is in no list, null
// included, simply gives false. The section and control checks work the same way, one and two
// levels deeper.
bool DebugView_Exists(const void* view)
{
    for (DBGControl* v = g_views.first; v; v = v->next) {
        if (v == view)
            return true;
    }
    return false;
}

bool DebugSection_Exists(const void* section)
{
    for (DBGView* v = g_views.first; v; v = static_cast<DBGView*>(v->next)) {
        for (DBGControl* s = v->first; s; s = s->next) {
            if (s == section)
                return true;
        }
    }
    return false;
}

bool DebugControl_Exists(const void* control)
{
    for (DBGView* v = g_views.first; v; v = static_cast<DBGView*>(v->next)) {
        for (DBGSection* s = v->first; s; s = static_cast<DBGSection*>(s->next)) {
            for (DBGControl* c = s->first; c; c = c->next) {
                if (c == control)
                    return true;
            }
        }
    }
    return false;
}

bool DebugView_SetCurrent(DBGView* view)
{
    if (!DebugView_Exists(view))
        return false;
    g_views.current = view;
    return true;
}

bool DebugSection_SetCurrent(DBGSection* section)
{
    if (!DebugSection_Exists(section))
        return false;
    // The section's view becomes current as well, otherwise new controls would still go to the
    // view selected before.
    g_views.current = section->view;
    section->view->current = section;
    return true;
}

bool DebugView_Delete(DBGView* view)
{
    if (!DebugView_Exists(view))
        return false;
    // The selection moves to the next view. When the last one goes, next is null and the previous
    // view is taken after the unlinking; only deleting the sole view leaves none selected.
    if (g_views.current == view)
        g_views.current = static_cast<DBGView*>(view->next);
    DBGControl* first = g_views.first, *last = g_views.last;
    Unlink(&first, &last, static_cast<DBGControl*>(view));
    g_views.first = static_cast<DBGView*>(first);
    g_views.last = static_cast<DBGView*>(last);
    if (g_views.current == nullptr && view->previous)
        g_views.current = static_cast<DBGView*>(view->previous);
    delete view;
    return true;
}

bool DebugSection_Delete(DBGSection* section)
{
    if (!DebugSection_Exists(section))
        return false;
    DBGView* view = section->view;
    // Chosen while the section is still linked: the next section, else the one before, else null,
    // after which adding a control makes a default section.
    if (view->current == section)
        view->current = static_cast<DBGSection*>(section->next ? section->next : section->previous);
    DBGControl* first = view->first, *last = view->last;
    Unlink(&first, &last, static_cast<DBGControl*>(section));
    view->first = static_cast<DBGSection*>(first);
    view->last = static_cast<DBGSection*>(last);
    delete section;
    return true;
}

// Searches for the control by address, because the owning section is needed to unlink it and the
// control does not lead back to it.
bool DebugControl_Delete(DBGControl* control)
{
    for (DBGView* v = g_views.first; v; v = static_cast<DBGView*>(v->next)) {
        for (DBGSection* s = v->first; s; s = static_cast<DBGSection*>(s->next)) {
            for (DBGControl* c = s->first; c; c = c->next) {
                if (c != control)
                    continue;
                Unlink(&s->first, &s->last, c);
                delete c;
                // Leaves the loops at once, since going on would read the next link of the deleted
                // control.
                return true;
            }
        }
    }
    return false;
}

DBGView* DebugView_Current()
{
    return g_views.current;
}

DBGView* DebugView_First()
{
    return g_views.first;
}

// One tick item for each view, working directly on its visible flag. The pushed address keeps
// views with equal names apart.
void DebugView_MenuItems()
{
    for (DBGView* v = g_views.first; v; v = static_cast<DBGView*>(v->next)) {
        ImGui::PushID(v);
        ImGui::MenuItem(v->name, nullptr, &v->visible);
        ImGui::PopID();
    }
}

// Called while the controls are being drawn. Running the callable at once could let a script
// delete the very control or view whose list is being walked. The queue takes its own copy because
// the caller's value is released when its draw ends.
void DebugOverlay_QueueCall(const RValue* callable)
{
    RValue copy;
    RValue_InitUnset(&copy);
    RValue_Copy(&copy, callable);
    g_views.calls.push_back(std::move(copy));
}

void DebugOverlay_RunQueuedCalls()
{
    std::deque<RValue> calls;
    // Empties the shared queue before the first call, so a callable that leads to new entries does
    // not change the deque being walked; those entries wait for the next run.
    calls.swap(g_views.calls);
    ZZObjectBase* global = GC_GetGlobalObject();
    for (RValue& callable : calls) {
        RValue argument, result;
        RValue_InitUnset(&argument);
        RValue_InitUnset(&result);
        RValue* args[] = {&argument};
        // Each callable gets the global object as self and other, and one unset argument. Without
        // a global object nothing is called, but the queued copies are still released.
        if (global)
            Method_CallValue(global, global, &result, 1, &callable, args);
        RValue_Free(&result);
        RValue_Free(&callable);
    }
}

int32_t DebugOverlay_QueuedCallCount()
{
    return int32_t(g_views.calls.size());
}

TQDebugWindowBase* TQDebugViewControl_Create()
{
    return new TQDebugViewControl();
}
