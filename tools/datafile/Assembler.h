// A bytecode assembler for tests, benchmarks and hand-made code buffers: a listing in, instruction words out,
// ready for WriteCODE (Chunk_CODE.h) or a buffer of its own.
//
// One instruction or label per line; ';' starts a comment. Labels: "name:". Type suffixes follow the mnemonic,
// the first naming the top of the stack (or the operand), the second the value below (or a conversion's
// destination): .d .f .i .l .b .v .s .e.
//   push.i 7   push.d 1.5   push.l 9   push.b 1   push.s "text"   push.e -3   pushi 5 (the short form)
//   push.v self.x   push.v local.n[]   push.v 3.x   push.v stack.x (scope -9)   push.v key.x (scope -10)
//   pushloc x   pushglb x   pushbltn x             pop.v.v self.x   pop.i.d global.y   pop.e.v 4 (shuffle a, b)
//   popz.v   dup.v 0 (n - 1)   swap.v 1 1 (count, under)   conv.i.v   add.i.i ... shr.l.l   neg.d   not.b
//   set.i.i lt|le|eq|ne|ge|gt   b L   bt L   bf L   call.i name argc   call.v argc   ret.v   exit
//   pushenv L   pushenv.struct L   popenv L   popenv.leave
//   chkindex pushaf popaf pushac setowner isstaticok setstatic savearef restorearef isnullish
//   pushref kind index   break   .word 0x12345678   push.i @L (the byte offset of label L, for try hooks)
// Scopes of variables: self other all noone global builtin local localself stack key argscope unset args static,
// or a number (an object index or instance id); names resolve through the lookups given (or "#id"). A variable
// written with "[]" pops its array index.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace datafile {

struct AsmLookups {
    std::function<int32_t(const std::string&)> function; // a called name to its function id
    std::function<int32_t(const std::string&)> variable; // a variable name to its id
    std::function<uint32_t(const std::string&)> string;  // a string constant to its string-table index
};

// The words of the listing; on a fault, empty with *error naming the line and what was wrong.
std::vector<uint32_t> Assemble(const std::string& listing, const AsmLookups& lookups = {},
                               std::string* error = nullptr);

// The recursive Fibonacci function "fib" of one argument, which the interpreter's tests and its benchmark both run.
inline constexpr const char* kFibonacciListing = R"(
    push.v argscope.#0
    pushi 2
    set.i.v lt
    bf recurse
    push.v argscope.#0
    ret.v
recurse:
    push.v argscope.#0
    pushi 1
    sub.i.v
    call.i fib 1
    push.v argscope.#0
    pushi 2
    sub.i.v
    call.i fib 1
    add.v.v
    ret.v
)";

} // namespace datafile
