// The built-ins that stacks, queues and priority queues share, made once per kind: create, destroy, clear, copy,
// size, empty, write and read, and the push of any number of values. Every handler checks its structure arguments against the kind's table first. Main
// thread only; these kinds take no lock.
#pragma once

#include "script/Builtin_Args.h"
#include "core/RValue.h"
#include "data/DS_Ids.h"
#include "data/Function_Data_Structures.h"

template <typename T, DsIdTable<T> DsTables::*Table, int32_t RefCode>
struct DsKindBuiltins {
    static DsIdTable<T>& Kind() { return g_DsTables.*Table; }
    // The structure argument n names; null after the report of a bad one.
    static T* Arg(RValue* args, int n = 0) { return DS_ArgGet(args, n, Kind(), RefCode); }

    static void Create(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue*)
    {
        DS_InitRef(&result, RefCode, Kind().Claim(new T()));
    }
    static void Destroy(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
    {
        if (Arg(args))
            Kind().Destroy(Arg_RefIndex(args, 0, RefCode, true));
    }
    static void Clear(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
    {
        if (T* structure = Arg(args))
            structure->Clear();
    }
    static void Copy(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
    {
        T* destination = Arg(args);
        T* source = destination ? Arg(args, 1) : nullptr;
        if (source)
            destination->Copy(source);
    }
    static void Size(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
    {
        if (T* structure = Arg(args))
            DS_ResultNumber(result, structure->Size());
    }
    static void Empty(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
    {
        if (T* structure = Arg(args))
            DS_ResultNumber(result, structure->Size() == 0 ? 1 : 0);
    }
    static void Write(RValue& result, ZZObjectBase*, ZZObjectBase*, int, RValue* args)
    {
        if (T* structure = Arg(args))
            DS_ResultText(result, structure->WriteText());
    }
    // Reads the text argument; the legacy flag is what Legacy makes of the arguments.
    template <bool (*Legacy)(int argc, RValue* args)>
    static void Read(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
    {
        Arg_Leading<2> leading(argc, args);
        if (T* structure = Arg(leading.Values()))
            structure->ReadText(ZZGS(leading.Values(), 1), Legacy(argc, args));
    }
    // Each value after the structure, in argument order; none changes nothing.
    template <void (T::*Append)(const RValue*)>
    static void AppendEach(RValue& result, ZZObjectBase*, ZZObjectBase*, int argc, RValue* args)
    {
        Arg_Leading<1> leading(argc, args);
        if (T* structure = Arg(leading.Values())) {
            for (int i = 1; i < argc; ++i)
                (structure->*Append)(&args[i]);
        }
    }
};
