#include "script/VM_Verify.h"

#include "script/Code_Function.h"
#include "script/Opcode.h"
#include "script/VM_Buffer.h"
#include "script/VM_Exec.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>

namespace {

// A with-environment record: an item of its own, whose size (32 to 48 bytes) only the run knows.
constexpr uint8_t kEnvItem = 16;
constexpr size_t kMaxItems = 4096;
// Items kept across the states where paths meet, and steps taken, before a block counts as too costly to check.
constexpr size_t kStateItemBudget = size_t(1) << 22;
constexpr int64_t kStepsPerInstruction = 64;
constexpr int32_t kMaxRestarts = 16;
// Held-item codes kept for a block; past it the later instructions keep only what lies below their operands while
// it fits, then nothing, for an unwinding to release.
constexpr size_t kHeldBudget = size_t(1) << 22;

struct Item {
    uint8_t type;
    bool known;    // a number the check can follow (scopes, with-targets, handler offsets)
    int64_t value;
    uint32_t id; // the push that made it: an item an instruction takes and gives back is another item
};
using Stack = std::vector<Item>;

Item Unknown(uint32_t type)
{
    return {uint8_t(type), false, 0, 0};
}

Item Constant(uint32_t type, int64_t value)
{
    return {uint8_t(type), true, value, 0};
}

// Items of one class have one size and are read alike: raw numbers of 4 or of 8 bytes, a string's record, a whole
// value, a with-environment record. Reading an item as another type of its class reads a number as a number.
char ClassOf(uint32_t type)
{
    switch (type) {
    case OPTYPE_D: case OPTYPE_L: return '8';
    case OPTYPE_F: case OPTYPE_I: case OPTYPE_B: case OPTYPE_E: return '4';
    case OPTYPE_S: case OPTYPE_DS: return 's';
    case OPTYPE_V: return 'v';
    default: return 'w';
    }
}

const char* NameOf(uint32_t type)
{
    switch (type) {
    case OPTYPE_D: return ".d";
    case OPTYPE_F: return ".f";
    case OPTYPE_I: case OPTYPE_E: return ".i";
    case OPTYPE_L: return ".l";
    case OPTYPE_B: return ".b";
    case OPTYPE_V: return ".v";
    case OPTYPE_S: case OPTYPE_DS: return ".s";
    default: return "a with-environment";
    }
}

// The types a value instruction reads or writes raw (the others make it raise).
bool IsRawType(uint32_t type)
{
    return type <= OPTYPE_S;
}

// The types a store or a comparison takes (a raw .f makes them raise).
bool IsStoredType(uint32_t type)
{
    return IsRawType(type) && type != OPTYPE_F;
}

// What one instruction does to the path: goes on to the next instruction, ends it (a return, a jump, or an
// instruction that always raises or finds the stack too short, which the run stops at), or breaks a rule.
enum class Flow { Next, End, Fault };

class StackCheck {
public:
    StackCheck(const VMBuffer& buffer, const std::vector<int32_t>& starts, std::vector<VMSite>* sites,
               std::vector<uint8_t>* held, std::string* error)
        : m_b(buffer), m_starts(starts), m_sites(sites), m_held(held), m_error(error),
          m_count(int32_t(starts.size()))
    {
    }

    // The most bytes the stack ever holds: 16 for an item (a with-environment takes up to 48).
    int32_t MaxBytes() const { return int32_t(m_maxItems) * (m_envSeen ? 48 : 16); }

    bool Run()
    {
        m_joins.assign(size_t(m_count), false);
        for (int32_t i = 0; i < m_count; ++i)
            MarkBranchTarget(i);
        // A handler reached in a straight line before its try was seen makes it a meeting point: start again.
        for (int32_t restarts = 0;; ++restarts) {
            if (restarts > kMaxRestarts)
                return Fail(0, "at most %d try handlers that code before their try runs into", kMaxRestarts);
            m_restart = false;
            if (!Simulate())
                return false;
            if (!m_restart)
                return true;
        }
    }

private:
    uint32_t WordAt(int32_t offset) const
    {
        uint32_t word;
        std::memcpy(&word, m_b.m_pCode + offset, 4);
        return word;
    }

    int32_t IndexOf(int64_t offset) const { return VM_StartIndex(m_starts, offset); }

    void MarkBranchTarget(int32_t i)
    {
        uint32_t word = WordAt(m_starts[size_t(i)]);
        if (!Opcode_IsBranchForm(word))
            return;
        int32_t target = IndexOf(int64_t(m_starts[size_t(i)]) + Opcode_BranchDistance(word));
        if (target >= 0)
            m_joins[size_t(target)] = true;
    }

    bool Fail(int32_t offset, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        va_list args;
        va_start(args, format);
        *m_error = VM_OffsetError(offset, format, args);
        va_end(args);
        return false;
    }

    bool Simulate()
    {
        m_visited.assign(size_t(m_count), false);
        m_stateOf.assign(size_t(m_count), -1);
        m_states.clear();
        m_work.clear();
        m_storedItems = 0;
        m_steps = 0;
        m_sites->assign(size_t(m_count) + 1, VMSite{VMSiteGuard::None, false, 0, 0, 0});
        m_held->clear();
        m_lastHeldCount = 0;
        m_endSeen = false;
        m_endMixed = false;
        if (!Join(0, Stack{}) || !Join(IndexOf(m_b.m_entryOffset), Stack{}))
            return false;
        for (int32_t next = 0;;) {
            while (!m_work.empty()) {
                int32_t i = m_work.front();
                m_work.pop_front();
                if (!Process(i))
                    return false;
                if (m_restart)
                    return true;
            }
            // Code no path reaches is the entry of a nested function: it starts with an empty stack.
            while (next < m_count && m_visited[size_t(next)])
                ++next;
            if (next == m_count)
                return true;
            m_joins[size_t(next)] = true;
            if (!Join(next, Stack{}))
                return false;
        }
    }

    // A path arrives at instruction i with the stack s.
    bool Join(int32_t i, const Stack& s)
    {
        if (i < 0 || i >= m_count)
            return true;
        int32_t& stateIndex = m_stateOf[size_t(i)];
        if (stateIndex < 0) {
            if (m_visited[size_t(i)]) {
                m_joins[size_t(i)] = true;
                m_restart = true;
                return true;
            }
            m_storedItems += s.size();
            if (m_storedItems > kStateItemBudget)
                return Fail(m_starts[size_t(i)], "a block whose stack states stay within %zu items",
                            kStateItemBudget);
            stateIndex = int32_t(m_states.size());
            m_states.push_back(s);
            m_work.push_back(i);
            return true;
        }
        Stack& held = m_states[size_t(stateIndex)];
        if (held.size() != s.size())
            return Fail(m_starts[size_t(i)], "%zu stack items where paths meet, found %zu", held.size(), s.size());
        bool changed = false;
        for (size_t k = 0; k < s.size(); ++k) {
            if (ClassOf(held[k].type) != ClassOf(s[k].type))
                return Fail(m_starts[size_t(i)], "%s as item %zu from the top where paths meet, found %s",
                            NameOf(held[k].type), s.size() - k, NameOf(s[k].type));
            if (held[k].known && (!s[k].known || s[k].value != held[k].value)) {
                held[k].known = false;
                changed = true;
            }
        }
        if (changed)
            m_work.push_back(i);
        return true;
    }

    bool Process(int32_t i)
    {
        Stack s = m_states[size_t(m_stateOf[size_t(i)])];
        for (;;) {
            if (++m_steps > kStepsPerInstruction * int64_t(m_count) + 1024)
                return Fail(m_starts[size_t(i)], "a block the stack check can finish");
            m_visited[size_t(i)] = true;
            (*m_sites)[size_t(i)].entry = s.empty();
            m_maxItems = std::max(m_maxItems, s.size());
            const Stack before = s;
            Flow flow = Step(i, s);
            if (flow == Flow::Fault)
                return false;
            RecordHeld(i, before, s);
            m_maxItems = std::max(m_maxItems, s.size());
            if (flow == Flow::End || m_restart)
                return true;
            if (++i == m_count) {
                RecordEnd(s);
                return true;
            }
            if (m_joins[size_t(i)] || m_stateOf[size_t(i)] >= 0)
                return Join(i, s);
        }
    }

    // The items below what instruction i took: the same pushes before and after it; and after them the items it
    // took. Only the run up to the last item that owns something is kept (a reference, a with-environment's list).
    void RecordHeld(int32_t i, const Stack& before, const Stack& after)
    {
        size_t kept = 0;
        while (kept < before.size() && kept < after.size() && before[kept].id == after[kept].id)
            ++kept;
        Store((*m_sites)[size_t(i)], HeldCodes(before, before.size()), HeldCodes(before, kept).size());
    }

    // What a path that runs off the block's end still holds, all of it released as a return releases what lies
    // below its value. Paths that leave different items there release nothing.
    void RecordEnd(const Stack& s)
    {
        VMSite& end = m_sites->back();
        std::vector<uint8_t> codes = HeldCodes(s, s.size());
        if (m_endSeen && (size_t(end.heldCount) != codes.size() ||
                          !std::equal(codes.begin(), codes.end(), m_held->begin() + end.heldStart))) {
            end.heldStart = end.heldCount = end.wholeCount = 0;
            m_endMixed = true;
        }
        if (!m_endSeen && !m_endMixed)
            Store(end, codes, codes.size());
        m_endSeen = true;
    }

    // The codes of the first kept items, up to the last that owns something (a reference, a with-environment's
    // list).
    static std::vector<uint8_t> HeldCodes(const Stack& s, size_t kept)
    {
        std::vector<uint8_t> codes;
        size_t last = 0;
        for (size_t k = 0; k < kept; ++k) {
            codes.push_back(HeldCode(s[k].type));
            if (codes.back() == VM_HELD_STRING || codes.back() == VM_HELD_VALUE || codes.back() == VM_HELD_ENV)
                last = k + 1;
        }
        codes.resize(last);
        return codes;
    }

    // The site's run: the whole codes, the first heldCount of them held below its operands. Past the budget only
    // those held are kept, while they fit.
    void Store(VMSite& site, std::vector<uint8_t> codes, size_t heldCount)
    {
        site.heldStart = site.heldCount = site.wholeCount = 0;
        if (m_held->size() + codes.size() > kHeldBudget)
            codes.resize(heldCount);
        if (codes.empty() || m_held->size() + codes.size() > kHeldBudget)
            return;
        // Neighbours mostly hold the same items: the last run is shared when it matches.
        const size_t n = codes.size();
        if (m_lastHeldCount != n ||
            !std::equal(codes.begin(), codes.end(), m_held->begin() + std::ptrdiff_t(m_lastHeldStart))) {
            m_lastHeldStart = m_held->size();
            m_lastHeldCount = n;
            m_held->insert(m_held->end(), codes.begin(), codes.end());
        }
        site.heldStart = int32_t(m_lastHeldStart);
        site.heldCount = int32_t(heldCount);
        site.wholeCount = int32_t(n);
    }

    static uint8_t HeldCode(uint32_t type)
    {
        switch (type) {
        case OPTYPE_S: return VM_HELD_STRING;
        case OPTYPE_V: return VM_HELD_VALUE;
        case kEnvItem: return VM_HELD_ENV;
        default: return uint8_t(Opcode_SlotSize(type));
        }
    }

    // --- taking and giving items

    // Takes the top item, read as the type: End when the stack is too short (the run raises "Stack underflow"
    // there), Fault when the item is of another class.
    Flow Take(int32_t o, Stack& s, uint32_t type, Item* out = nullptr)
    {
        if (s.empty())
            return Flow::End;
        const Item& top = s.back();
        if (ClassOf(top.type) != ClassOf(type)) {
            Fail(o, "%s on the stack, found %s", NameOf(type), NameOf(top.type));
            return Flow::Fault;
        }
        if (out)
            *out = top;
        s.pop_back();
        return Flow::Next;
    }

    Flow Give(int32_t o, Stack& s, Item item)
    {
        if (s.size() >= kMaxItems) {
            Fail(o, "at most %zu items on the stack", kMaxItems);
            return Flow::Fault;
        }
        item.id = ++m_nextId;
        s.push_back(item);
        return Flow::Next;
    }

    // Takes the types in order (top first); stops at the first that is not Next.
    Flow TakeAll(int32_t o, Stack& s, std::initializer_list<uint32_t> types)
    {
        for (uint32_t type : types) {
            Flow flow = Take(o, s, type);
            if (flow != Flow::Next)
                return flow;
        }
        return Flow::Next;
    }

    void Guard(int32_t i, VMSiteGuard guard)
    {
        VMSiteGuard& held = (*m_sites)[size_t(i)].guard;
        held = std::max(held, guard);
    }

    Flow JoinTarget(int32_t o, uint32_t word, const Stack& s)
    {
        if (int64_t(o) + Opcode_BranchDistance(word) == m_b.m_size)
            RecordEnd(s);
        int32_t target = IndexOf(int64_t(o) + Opcode_BranchDistance(word));
        return Join(target, s) ? Flow::Next : Flow::Fault;
    }

    // --- the instructions

    Flow Step(int32_t i, Stack& s)
    {
        const int32_t o = m_starts[size_t(i)];
        const uint32_t word = WordAt(o);
        const uint32_t t1 = Opcode_Type1(word), t2 = Opcode_Type2(word);
        if (word >= 0xFF000000u)
            return Extended(o, word, s);
        switch (Opcode_Slot(word)) {
        case OP_PUSH: return Push(i, o, word, s);
        case OP_PUSHLOC: case OP_PUSHGLB: case OP_PUSHBLTN: return Give(o, s, Unknown(OPTYPE_V));
        case OP_PUSHI: return Give(o, s, Constant(OPTYPE_I, Opcode_Operand16(word)));
        case OP_POP: return Pop(i, o, word, s);
        case OP_DUP: return (word & 0x8000) ? Swap(o, word, s) : Dup(o, word, s);
        case OP_CONV: return Conv(o, t1, t2, s);
        case OP_NEG: case OP_NOT: return Unary(o, t1, s);
        case OP_SET: return Compare(o, t1, t2, s);
        case OP_B: return JoinTarget(o, word, s) == Flow::Next ? Flow::End : Flow::Fault;
        case OP_BT: case OP_BF: {
            Flow flow = Take(o, s, OPTYPE_I);
            return flow == Flow::Next ? JoinTarget(o, word, s) : flow;
        }
        case OP_CALL: return Call(i, o, word, s);
        case OP_PUSHENV: return PushEnv(i, o, word, s);
        case OP_POPENV: return PopEnv(o, word, s);
        case OP_RET: return Ret(o, t1, s);
        case OP_EXIT: return Flow::End;
        case OP_POPZ: case OP_BREAK: return Discard(o, t1, s);
        default: return Binary(o, Opcode_Slot(word), t1, t2, s);
        }
    }

    Flow Push(int32_t i, int32_t o, uint32_t word, Stack& s)
    {
        switch (Opcode_Type1(word)) {
        case OPTYPE_D: {
            double real;
            std::memcpy(&real, m_b.m_pCode + o + 4, 8);
            bool whole = std::isfinite(real) && std::fabs(real) < 9.0e15 && real == std::trunc(real);
            return Give(o, s, whole ? Constant(OPTYPE_D, int64_t(real)) : Unknown(OPTYPE_D));
        }
        case OPTYPE_L: {
            int64_t value;
            std::memcpy(&value, m_b.m_pCode + o + 4, 8);
            return Give(o, s, Constant(OPTYPE_L, value));
        }
        case OPTYPE_I: case OPTYPE_B: return Give(o, s, Constant(Opcode_Type1(word), int32_t(WordAt(o + 4))));
        case OPTYPE_F: return Give(o, s, Unknown(OPTYPE_F));
        case OPTYPE_E: return Give(o, s, Constant(OPTYPE_I, Opcode_Operand16(word)));
        case OPTYPE_S: case OPTYPE_DS: return Give(o, s, Unknown(OPTYPE_S));
        case OPTYPE_V: {
            Flow flow = Variable(i, o, word, s, nullptr);
            return flow == Flow::Next ? Give(o, s, Unknown(OPTYPE_V)) : flow;
        }
        default: return Flow::Next;
        }
    }

    // A variable reference's index and scope off the stack, then the target (and key) its scope takes. scope:
    // the scope when the check knows it.
    Flow Variable(int32_t i, int32_t o, uint32_t word, Stack& s, int32_t* knownScope)
    {
        int32_t scope = Opcode_Operand16(word);
        bool known = true;
        if (word & kOpcodeHasOperand) {
            uint32_t ref = WordAt(o + 4);
            if (Opcode_RefTakesIndex(ref)) {
                Flow flow = Take(o, s, OPTYPE_I);
                if (flow != Flow::Next)
                    return flow;
            }
            if (!(ref & kVarRefScopeInWord)) {
                Item item{};
                Flow flow = Take(o, s, OPTYPE_I, &item);
                if (flow != Flow::Next)
                    return flow;
                known = item.known;
                scope = int32_t(item.value);
            }
            if (ref & kVarRefInstanceScope)
                scope = int32_t(uint32_t(scope) + kInstanceScopeBase);
        }
        if (!known) {
            Guard(i, VMSiteGuard::DynamicScope);
            if (knownScope)
                *knownScope = 0;
            return Flow::Next;
        }
        if (knownScope)
            *knownScope = scope;
        if (scope == -9)
            return Take(o, s, OPTYPE_V);
        if (scope == -10)
            return TakeAll(o, s, {OPTYPE_V, OPTYPE_V});
        return Flow::Next;
    }

    Flow Pop(int32_t i, int32_t o, uint32_t word, Stack& s)
    {
        const uint32_t form = Opcode_Type1(word), type = Opcode_Type2(word);
        if (form == OPTYPE_E)
            return Shuffle(o, word, s);
        if (form != OPTYPE_I && form != OPTYPE_V)
            return Flow::End;
        if (form == OPTYPE_I) {
            if (!IsStoredType(type))
                return Flow::End;
            Flow flow = Take(o, s, type);
            if (flow != Flow::Next)
                return flow;
        }
        int32_t scope = 0;
        Flow flow = Variable(i, o, word, s, &scope);
        if (flow != Flow::Next || form == OPTYPE_I || type == OPTYPE_NONE)
            return flow;
        if (type != OPTYPE_DELETE)
            return IsStoredType(type) ? Take(o, s, type) : Flow::End;
        // The delete form answers whether it deleted where its scope can say so; -9 always raises.
        if (scope == -9)
            return Flow::End;
        if (scope == -7 || scope == -10 || scope == -13)
            return Give(o, s, Unknown(OPTYPE_B));
        return Flow::Next;
    }

    // Counts the items that fill bytes from the top, after skipping some: End when the stack runs out, Fault when
    // the bytes end inside an item or cross a with-environment.
    Flow CountItems(int32_t o, const Stack& s, size_t skip, int64_t bytes, size_t* count)
    {
        int64_t sum = 0;
        size_t k = 0;
        while (sum < bytes) {
            if (skip + k >= s.size())
                return Flow::End;
            const Item& item = s[s.size() - 1 - skip - k];
            if (item.type == kEnvItem) {
                Fail(o, "whole items to move, found a with-environment");
                return Flow::Fault;
            }
            sum += Opcode_SlotSize(item.type);
            ++k;
        }
        if (sum != bytes) {
            Fail(o, "%lld bytes of whole items, found an item across the end", static_cast<long long>(bytes));
            return Flow::Fault;
        }
        *count = k;
        return Flow::Next;
    }

    Flow Dup(int32_t o, uint32_t word, Stack& s)
    {
        const uint32_t typeByte = (word >> 16) & 0xFF;
        const int32_t item = (typeByte == 0x00 || typeByte == 0x03 || typeByte == 0x06) ? 8
                             : typeByte == 0x05                                           ? 16
                             : (typeByte == 0x01 || typeByte == 0x02 || typeByte == 0x04) ? 4
                                                                                         : 0;
        if (item == 0)
            return Flow::Next;
        size_t count = 0;
        Flow flow = CountItems(o, s, 0, int64_t((word & 0x7FFF) + 1) * item, &count);
        if (flow != Flow::Next)
            return flow;
        // A value or string copy takes a reference per item; a raw copy must copy numbers only.
        const char wanted = typeByte == 0x05 ? 'v' : typeByte == 0x06 ? 's' : 'n';
        for (size_t k = s.size() - count; k < s.size(); ++k) {
            char cls = ClassOf(s[k].type);
            bool fits = wanted == 'n' ? (cls == '4' || cls == '8') : cls == wanted;
            if (!fits) {
                Fail(o, "%s to copy, found %s", wanted == 'v' ? ".v items" : wanted == 's' ? ".s items" : "numbers",
                     NameOf(s[k].type));
                return Flow::Fault;
            }
        }
        if (s.size() + count > kMaxItems) {
            Fail(o, "at most %zu items on the stack", kMaxItems);
            return Flow::Fault;
        }
        s.insert(s.end(), s.end() - std::ptrdiff_t(count), s.end());
        return Flow::Next;
    }

    Flow Swap(int32_t o, uint32_t word, Stack& s)
    {
        const uint32_t typeByte = (word >> 16) & 0xFF;
        const int32_t item = typeByte == 0x02 ? 4 : (typeByte == 0x05 || typeByte == 0x0F) ? 16 : 0;
        if (item == 0)
            return typeByte <= 0x06 ? Flow::End : Flow::Next;
        const int32_t count = int32_t(word & 0x7FF), under = int32_t((word >> 11) & 0xF);
        const int64_t topBytes = int64_t(typeByte == 0x0F ? under : count) * item;
        const int64_t belowBytes = int64_t(typeByte == 0x0F ? count : under) * item;
        size_t top = 0, below = 0;
        Flow flow = CountItems(o, s, 0, topBytes, &top);
        if (flow == Flow::Next)
            flow = CountItems(o, s, top, belowBytes, &below);
        if (flow != Flow::Next)
            return flow;
        auto first = s.end() - std::ptrdiff_t(top + below);
        std::rotate(first, s.end() - std::ptrdiff_t(top), s.end());
        return Flow::Next;
    }

    // pop .e: the top item moves below the a bytes under it, then b bytes are dropped.
    Flow Shuffle(int32_t o, uint32_t word, Stack& s)
    {
        const uint32_t type = Opcode_Type2(word);
        const int64_t a = int64_t(int8_t(word & 0xFF)) * 4, b = int64_t(int8_t((word >> 8) & 0xFF)) * 4;
        if (a < 0)
            return Flow::End;
        if (b < 0) {
            Fail(o, "a shuffle that drops 0 bytes or more, found %lld", static_cast<long long>(b));
            return Flow::Fault;
        }
        size_t moved = 0, under = 0, dropped = 0;
        Flow flow = type == OPTYPE_E ? Flow::Next : CountItems(o, s, 0, Opcode_SlotSize(type), &moved);
        if (flow == Flow::Next)
            flow = CountItems(o, s, moved, a, &under);
        if (flow != Flow::Next)
            return flow;
        std::rotate(s.end() - std::ptrdiff_t(moved + under), s.end() - std::ptrdiff_t(moved), s.end());
        flow = CountItems(o, s, 0, b, &dropped);
        if (flow != Flow::Next)
            return flow;
        s.resize(s.size() - dropped);
        return Flow::Next;
    }

    Flow Conv(int32_t o, uint32_t from, uint32_t to, Stack& s)
    {
        if (!IsRawType(from) || !IsRawType(to))
            return Flow::End;
        Item item{};
        Flow flow = Take(o, s, from, &item);
        if (flow != Flow::Next)
            return flow;
        bool follows = item.known && from != OPTYPE_S && from != OPTYPE_F &&
                       (to == OPTYPE_I || to == OPTYPE_L || to == OPTYPE_D || to == OPTYPE_V);
        // A bool converts as 0 or 1, whatever word it was pushed as.
        int64_t value = from == OPTYPE_B ? int64_t(item.value != 0) : item.value;
        value = to == OPTYPE_I ? int64_t(int32_t(uint32_t(uint64_t(value)))) : value;
        return Give(o, s, follows ? Constant(to, value) : Unknown(to));
    }

    Flow Unary(int32_t o, uint32_t type, Stack& s)
    {
        if (!IsRawType(type))
            return Flow::End;
        Flow flow = Take(o, s, type);
        if (flow != Flow::Next)
            return flow;
        return Give(o, s, Unknown(type == OPTYPE_S ? OPTYPE_V : type));
    }

    Flow Compare(int32_t o, uint32_t top, uint32_t second, Stack& s)
    {
        if (!IsStoredType(top) || !IsStoredType(second))
            return Flow::End;
        Flow flow = TakeAll(o, s, {top, second});
        return flow == Flow::Next ? Give(o, s, Unknown(OPTYPE_B)) : flow;
    }

    Flow Binary(int32_t o, uint32_t slot, uint32_t top, uint32_t second, Stack& s)
    {
        uint32_t result = 0;
        if (VM_BinaryResultType(slot, top, second, &result)) {
            Flow flow = TakeAll(o, s, {top, second});
            return flow == Flow::Next ? Give(o, s, Unknown(result)) : flow;
        }
        // A pair that always fails still reads its operands, top first up to a type it cannot read, before it
        // raises (and may read a string's text): those must be there in their types.
        for (uint32_t type : {top, second}) {
            if (!IsStoredType(type))
                break;
            Flow flow = Take(o, s, type);
            if (flow != Flow::Next)
                return flow;
        }
        return Flow::End;
    }

    Flow Call(int32_t i, int32_t o, uint32_t word, Stack& s)
    {
        const int32_t argc = Opcode_Operand16(word);
        if (Opcode_Type1(word) == OPTYPE_V) {
            Flow flow = TakeAll(o, s, {OPTYPE_V, OPTYPE_V});
            if (flow != Flow::Next)
                return flow;
        }
        else if (Opcode_Type1(word) != OPTYPE_I)
            return Flow::End;
        Item args[2] = {};
        for (int32_t n = 0; n < argc; ++n) {
            Flow flow = Take(o, s, OPTYPE_V, n < 2 ? &args[n] : nullptr);
            if (flow != Flow::Next)
                return flow;
        }
        if (Opcode_Type1(word) == OPTYPE_I && argc == 2 && int32_t(WordAt(o + 4)) == TryHookId()) {
            Flow flow = TryHandlers(i, o, args, s);
            if (flow != Flow::Next)
                return flow;
        }
        return Give(o, s, Unknown(OPTYPE_V));
    }

    int32_t TryHookId()
    {
        if (m_tryHookId == kUnlooked && !Function_Find("@@try_hook@@", &m_tryHookId))
            m_tryHookId = -1;
        return m_tryHookId;
    }

    // The try hook's catch and finally offsets: the handlers start with the stack the hook's arguments stood on,
    // and the thrown value on top.
    Flow TryHandlers(int32_t i, int32_t o, const Item (&args)[2], const Stack& s)
    {
        if (!args[0].known || !args[1].known) {
            Fail(o, "a try hook with constant handler offsets");
            return Flow::Fault;
        }
        Stack handler = s;
        handler.push_back(Unknown(OPTYPE_V));
        handler.back().id = ++m_nextId;
        for (const Item& offset : args) {
            if (offset.value == -1)
                continue;
            int32_t target = IndexOf(offset.value);
            if (target < 0) {
                Fail(o, "a handler offset on an instruction of the block, found %lld",
                     static_cast<long long>(offset.value));
                return Flow::Fault;
            }
            if (!Join(target, handler))
                return Flow::Fault;
        }
        Guard(i, VMSiteGuard::TryHook);
        return Flow::Next;
    }

    Flow PushEnv(int32_t i, int32_t o, uint32_t word, Stack& s)
    {
        Flow flow = Flow::Next;
        if (word & 0x800000)
            flow = Take(o, s, OPTYPE_V);
        else {
            Item target{};
            flow = Take(o, s, OPTYPE_I, &target);
            if (flow == Flow::Next && !target.known)
                Guard(i, VMSiteGuard::DynamicScope);
            else if (flow == Flow::Next && target.value == -9)
                flow = Take(o, s, OPTYPE_V);
        }
        if (flow == Flow::Next)
            flow = Give(o, s, Unknown(kEnvItem));
        m_envSeen = true;
        return flow == Flow::Next ? JoinTarget(o, word, s) : flow;
    }

    // popenv: back to the body with the record for the next instance, or on without it.
    Flow PopEnv(int32_t o, uint32_t word, Stack& s)
    {
        if (!Opcode_IsBranchForm(word))
            return Take(o, s, kEnvItem);
        Flow flow = JoinTarget(o, word, s);
        return flow == Flow::Next ? Take(o, s, kEnvItem) : flow;
    }

    Flow Ret(int32_t o, uint32_t type, Stack& s)
    {
        uint32_t size = type == OPTYPE_E ? 0 : Opcode_SlotSize(type);
        if (size == 0)
            return Flow::End;
        Flow flow = Take(o, s, type);
        return flow == Flow::Next ? Flow::End : flow;
    }

    Flow Discard(int32_t o, uint32_t type, Stack& s)
    {
        if (type >= OPTYPE_DS)
            return Flow::Next;
        return Take(o, s, type);
    }

    Flow Extended(int32_t o, uint32_t word, Stack& s)
    {
        switch (Opcode_Operand16(word)) {
        case BREAK_BREAKPOINT:
            // Only the debugger's own break word runs nothing; any other form would break at itself forever.
            if (word == kVMBreakpointWord)
                return Flow::Next;
            Fail(o, "the break word %08x, found %08x", kVMBreakpointWord, word);
            return Flow::Fault;
        case BREAK_CHKINDEX: {
            Item index{};
            Flow flow = Take(o, s, OPTYPE_I, &index);
            return flow == Flow::Next ? Give(o, s, index) : flow;
        }
        case BREAK_PUSHAF:
        case BREAK_PUSHAC: {
            Flow flow = TakeAll(o, s, {OPTYPE_I, OPTYPE_V});
            return flow == Flow::Next ? Give(o, s, Unknown(OPTYPE_V)) : flow;
        }
        case BREAK_POPAF: return TakeAll(o, s, {OPTYPE_I, OPTYPE_V, OPTYPE_V});
        case BREAK_SETOWNER: return Take(o, s, OPTYPE_I);
        case BREAK_ISSTATICOK: return Give(o, s, Unknown(OPTYPE_B));
        case BREAK_SETSTATIC: case BREAK_SAVEAREF: case BREAK_RESTOREAREF: return Flow::Next;
        case BREAK_ISNULLISH: {
            Item value{};
            Flow flow = Take(o, s, OPTYPE_V, &value);
            if (flow == Flow::Next)
                flow = Give(o, s, value);
            return flow == Flow::Next ? Give(o, s, Unknown(OPTYPE_B)) : flow;
        }
        case BREAK_PUSHREF: return Give(o, s, Unknown(OPTYPE_V));
        default: return Flow::End;
        }
    }

    static constexpr int32_t kUnlooked = -2;

    const VMBuffer& m_b;
    const std::vector<int32_t>& m_starts;
    std::vector<VMSite>* m_sites;
    std::vector<uint8_t>* m_held;
    size_t m_lastHeldStart = 0;
    size_t m_lastHeldCount = 0;
    // Whether a path ran off the block's end yet, and whether two left different items there.
    bool m_endSeen = false;
    bool m_endMixed = false;
    uint32_t m_nextId = 0;
    std::string* m_error;
    const int32_t m_count;
    std::vector<bool> m_joins;
    std::vector<bool> m_visited;
    std::vector<int32_t> m_stateOf;
    std::vector<Stack> m_states;
    std::deque<int32_t> m_work;
    size_t m_storedItems = 0;
    int64_t m_steps = 0;
    bool m_restart = false;
    int32_t m_tryHookId = kUnlooked;
    size_t m_maxItems = 0;
    bool m_envSeen = false;
};

} // namespace

int32_t VM_StartIndex(const std::vector<int32_t>& starts, int64_t offset)
{
    auto it = std::lower_bound(starts.begin(), starts.end(), offset);
    return it != starts.end() && *it == offset ? int32_t(it - starts.begin()) : -1;
}

std::string VM_OffsetError(int32_t offset, const char* format, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    char full[320];
    std::snprintf(full, sizeof full, "at offset %d: expected %s", offset, text);
    return full;
}

bool VM_VerifyStack(const VMBuffer& buffer, const std::vector<int32_t>& starts, std::vector<VMSite>* sites,
                    std::vector<uint8_t>* held, std::string* error, int32_t* maxBytes)
{
    sites->assign(starts.size() + 1, VMSite{VMSiteGuard::None, false, 0, 0, 0});
    held->clear();
    *maxBytes = 0;
    if (starts.empty())
        return true;
    StackCheck check(buffer, starts, sites, held, error);
    if (!check.Run())
        return false;
    *maxBytes = check.MaxBytes();
    return true;
}
