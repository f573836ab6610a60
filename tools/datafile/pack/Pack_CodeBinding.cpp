// Every symbol the sources name against the game's script table: object events, room code, global scripts and
// constructors; every object event and room code row bound exactly once; objects in the order the code numbers them.
#include "Pack_Checks.h"
#include "Pack_CodeTable.h"

#include <set>

namespace datafile::pack {

namespace {

// Builds a fresh list on each call. Bind asks for it while composing an error, so a symbol that is
// found costs no copying.
std::vector<std::string> AllSymbols()
{
    std::vector<std::string> symbols;
    for (const ScriptRow& row : Pack_ScriptRows())
        symbols.push_back(row.symbol);
    return symbols;
}

// Stores the lookup result in ref.row even on failure, where it is -1. The binding loops skip
// their further checks when this returns false, and the contract check later tests the stored row
// for being negative before it uses it. The role becomes the start of the error message.
bool Bind(Diagnostics& d, SymbolRef& ref, const std::string& role)
{
    ref.row = Pack_FindRow(ref.symbol);
    if (ref.row < 0)
        d.Error(ref.where, role + " \"" + ref.symbol + "\" is not a row of the script table" +
                               Pack_DidYouMean(ref.symbol, AllSymbols()));
    return ref.row >= 0;
}

const char* KindText(SymbolKind kind)
{
    switch (kind) {
    case SymbolKind::GlobalScript: return "a global script";
    case SymbolKind::Script: return "a script function";
    case SymbolKind::RoomCode: return "room creation code";
    case SymbolKind::ObjectEvent: return "an object event";
    default: return "not a known kind of function";
    }
}

// The objects in the order their events first appear in the table: the indices the compiled code uses.
std::vector<std::string> CodeObjectOrder()
{
    // The set answers whether an object was met before; the vector keeps the sequence, which the
    // set would lose by sorting. Rows of A, B and A again give A, B, so B has index 1.
    std::vector<std::string> order;
    std::set<std::string> seen;
    for (const ScriptRow& row : Pack_ScriptRows()) {
        std::string object, key;
        // The split has to succeed first: for rows of other kinds it leaves object empty, and an
        // empty name must not enter the order.
        if (Pack_SplitObjectSymbol(row.symbol, &object, &key) && seen.insert(object).second)
            order.push_back(object);
    }
    return order;
}

// Records in bound the place where a row was first bound. The caller then compares bound with the
// script table to find object event rows that no object claimed.
void BindObjectEvents(Diagnostics& d, Sources& s, std::map<int32_t, Where>& bound)
{
    for (ObjectSource& object : s.objects) {
        for (ObjectEventSource& event : object.events) {
            // Events marked none are passed over before the lookup, so their symbol is neither
            // checked nor counted as a binding.
            if (event.none || !Bind(d, event.symbol, object.name + "." + event.key))
                continue;
            const std::string binding = object.name + "." + event.key + " = \"" + event.symbol.symbol + "\"";
            const SymbolKind kind = Pack_SymbolKind(event.symbol.symbol);
            if (kind != SymbolKind::ObjectEvent) {
                d.Error(event.symbol.where, binding + ": " + KindText(kind) + " cannot be an object event");
                continue;
            }
            std::string owner, key;
            Pack_SplitObjectSymbol(event.symbol.symbol, &owner, &key);
            // The key is compared once the owner is right, so a symbol gives at most one of these
            // two errors. Neither skips the rest: the row still enters bound, which keeps the
            // caller from also reporting it as bound by no object.
            if (owner != object.name)
                d.Error(event.symbol.where, binding + ": symbol belongs to " + owner);
            else if (key != event.key)
                d.Error(event.symbol.where, binding + ": symbol is the " + key + " event");
            // emplace leaves an existing entry alone, so on a duplicate at points to the first
            // binding, whose line goes into the message.
            auto [at, fresh] = bound.emplace(event.symbol.row, event.symbol.where);
            if (!fresh)
                d.Error(event.symbol.where, binding + ": row " + std::to_string(event.symbol.row) +
                                                " is already bound (line " + std::to_string(at->second.line) + ")");
        }
    }
}

// Compares position by position, up to the length of the code's order. With code order A, B and
// sources A, C, B, position 1 is reported. Source objects past that length are accepted, so
// objects without event rows can stand at the end of the list.
void CheckObjectOrder(Diagnostics& d, const Sources& s)
{
    const std::vector<std::string> order = CodeObjectOrder();
    for (size_t i = 0; i < order.size(); ++i) {
        const std::string have = i < s.objects.size() ? s.objects[i].name : std::string();
        if (have != order[i]) {
            // With fewer source objects than the code numbers there is no entry to point at, so
            // the error names the file as a whole and shows an empty name.
            const Where where = i < s.objects.size() ? s.objects[i].where : Where{s.folder + "/objects.toml", 0, 0};
            d.Error(where, "object " + std::to_string(i) + " is \"" + have + "\"; the code numbers " + order[i] +
                               " as object " + std::to_string(i));
        }
    }
}

void BindRoomCode(Diagnostics& d, Sources& s)
{
    std::map<int32_t, Where> placed;
    for (RoomSource& room : s.rooms) {
        for (LayerSource& layer : room.layers) {
            for (InstanceSource& instance : layer.instances) {
                // Going through pointers to the two optional fields lets Bind write the row back
                // into the instance, and the address tells below which field is being checked.
                for (std::optional<SymbolRef>* slot : {&instance.preCreate, &instance.create}) {
                    if (!*slot || !Bind(d, **slot, "instance code"))
                        continue;
                    SymbolRef& ref = **slot;
                    const bool wantPre = slot == &instance.preCreate;
                    const SymbolKind kind = Pack_SymbolKind(ref.symbol);
                    std::string codeRoom;
                    int32_t n = 0;
                    bool pre = false;
                    if (kind != SymbolKind::RoomCode || !Pack_SplitRoomCodeSymbol(ref.symbol, &codeRoom, &n, &pre)) {
                        d.Error(ref.where, "instance code \"" + ref.symbol + "\" is " + KindText(kind) +
                                               ", not room creation code");
                        continue;
                    }
                    // A wrong room or a wrong field is reported without leaving the loop body, so
                    // the row still counts as placed and is not reported again by the pass over
                    // the table below.
                    if (codeRoom != room.name)
                        d.Error(ref.where, "\"" + ref.symbol + "\" is code of room " + codeRoom + ", placed in " +
                                               room.name);
                    if (pre != wantPre)
                        d.Error(ref.where, "\"" + ref.symbol + "\" is " + (pre ? "pre-create" : "creation") +
                                               " code: it goes in \"" + (pre ? "pre_create" : "create") + "\"");
                    auto [at, fresh] = placed.emplace(ref.row, ref.where);
                    if (!fresh)
                        d.Error(ref.where, "\"" + ref.symbol + "\" is placed twice (first at " + at->second.file +
                                               ":" + std::to_string(at->second.line) + ")");
                }
            }
        }
    }
    // This pass needs placed to be complete, so it runs after all rooms: a row missing here was
    // named by no instance in any room.
    for (const ScriptRow& row : Pack_ScriptRows()) {
        if (Pack_SymbolKind(row.symbol) == SymbolKind::RoomCode && !placed.count(row.row))
            d.Error({s.folder + "/rooms", 0, 0}, "room code \"" + row.symbol + "\" (row " + std::to_string(row.row) +
                                                      ") is placed on no instance");
    }
}

void BindScripts(Diagnostics& d, Sources& s)
{
    std::set<int32_t> listed;
    for (SymbolRef& ref : s.scripts.globalScripts) {
        if (!Bind(d, ref, "global script"))
            continue;
        if (Pack_SymbolKind(ref.symbol) != SymbolKind::GlobalScript)
            d.Error(ref.where, "global script \"" + ref.symbol + "\" is " + KindText(Pack_SymbolKind(ref.symbol)) +
                                   ", not file-level code");
        // A row is listed even if its kind was wrong, so the second mention of any bound symbol is
        // reported as a repeat.
        if (!listed.insert(ref.row).second)
            d.Error(ref.where, "global script \"" + ref.symbol + "\" is listed twice");
    }
    for (const ScriptRow& row : Pack_ScriptRows()) {
        if (Pack_SymbolKind(row.symbol) == SymbolKind::GlobalScript && !listed.count(row.row))
            d.Warning({s.folder + "/scripts.toml", 0, 0},
                      "\"" + row.symbol + "\" is not in global_scripts: its file's functions are never bound");
    }
    for (SymbolRef& ref : s.scripts.namedConstructors) {
        if (Bind(d, ref, "named constructor") && Pack_SymbolKind(ref.symbol) != SymbolKind::Script)
            d.Error(ref.where, "named constructor \"" + ref.symbol + "\" is not a tsl_Script_ row");
    }
}

} // namespace

// Takes the sources as mutable because binding writes row numbers into them. Pack_CheckContract
// reads those rows when it compares room code with its owners, so this has to run before it.
void Pack_CheckCodeBinding(Diagnostics& diagnostics, Sources& sources)
{
    std::map<int32_t, Where> bound;
    BindObjectEvents(diagnostics, sources, bound);
    for (const ScriptRow& row : Pack_ScriptRows()) {
        if (Pack_SymbolKind(row.symbol) == SymbolKind::ObjectEvent && !bound.count(row.row))
            diagnostics.Error({sources.folder + "/objects.toml", 0, 0},
                              "object event \"" + row.symbol + "\" (row " + std::to_string(row.row) +
                                  ") is bound by no object");
    }
    CheckObjectOrder(diagnostics, sources);
    BindRoomCode(diagnostics, sources);
    BindScripts(diagnostics, sources);
    // The reference in the loop matters: the rows are stored in the contract's own entries, where
    // CheckRoomCodeOwners looks them up. A copy would lose them.
    for (auto& [symbol, object] : sources.contract.roomCode)
        Bind(diagnostics, symbol, "required room code");
}

} // namespace datafile::pack
