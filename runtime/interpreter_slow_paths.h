// The cases the instruction loop leaves for out-of-line functions. The loop saves the
// process state (pc, sp, fp, receiver, steps) before each call, so errors and nested runs
// find the process at the instruction. A `bool` result is false when a nested run (a
// constructor, the collector) released the process meanwhile.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/interpreter_values.h"
#include "runtime/process.h"

namespace brova::detail {

[[noreturn]] BROVA_COLD void FailNegativeCount(TValue v);
[[noreturn]] BROVA_COLD void FailInvalid(uint32_t op);
[[noreturn]] BROVA_COLD void FailStack(const TCompiledInfo* code);
[[noreturn]] BROVA_COLD void FailNotDefined(const std::string& name);

// Member access: `cell` becomes field `index` of the object in it (or a reference to the
// field); the receiver's field for a receiver that is no object (or too small); the field
// named by Op_DMemberValPtr(_Deref) at `pc` after its cache missed.
BROVA_COLD void StaticField(TProcess* p, TValue* cell, uint32_t index, bool deref);
BROVA_COLD TValue ThisField(TProcess* p, const TValue& self, uint32_t index, bool deref);
BROVA_COLD void DynamicField(TProcess* p, uint32_t* pc, bool deref);

// Op_PushString at `pc`; the literal at `at` joined to the String on top (the Add after it).
BROVA_COLD bool PushString(TProcess* p, const uint32_t* pc);
BROVA_COLD bool JoinLiteral(TProcess* p, const uint32_t* at);

// The whole operand tables of Add ... Mod (`op`), the comparisons, and AddSubst/SubSubst.
BROVA_COLD bool Arithmetic(TProcess* p, uint32_t op);
BROVA_COLD void Comparison(TProcess* p, uint32_t op);
BROVA_COLD void CompoundAssign(TProcess* p, bool subtract);

BROVA_COLD void InitForIn(TProcess* p);

// The function a call reaches when the fast lookups did not find it (or to fail with the
// message); Construct also puts the new instance into the receiver cell, and is null when a
// nested run released the process.
BROVA_COLD TNormalFunction* ResolveDynamicCall(const TValue& receiver, uint32_t* pc);
BROVA_COLD TNormalFunction* ResolveIndexedCall(const TValue& receiver, int32_t index);
BROVA_COLD TNormalFunction* ResolveSuperCall(uint32_t id);
BROVA_COLD TNormalFunction* Construct(TProcess* p, const uint32_t* pc);
BROVA_COLD NativeBody ResolveNative(uint32_t id);

} // namespace brova::detail
