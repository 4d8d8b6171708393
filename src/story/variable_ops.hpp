#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "story/condition.hpp"
#include "story/var.hpp"

namespace morvane {

struct Episode;

// Story variables and conditions on one episode record; Manager_Episode applies them to the
// current episode.

// Makes `copy` an exact, independent copy of `source`, in the source's order.
void CopyVar(const VarMap& source, VarMap& copy);

// Carries the globals a previous episode ended with into `init`: a declared name takes the
// value in the field of the previous value's type (keeping its declared type); another name
// is added as it was.
void CarryOverGlobals(const VarMap& previousFinish, VarMap& init);

// Applies "name=value", "name+=value" or "name-=value" to the current stores (globals first).
void UpdateVariable(Episode& episode, std::string_view expression);

// Tests "name OP value" (OP one of == >= > <= < !=) against the current stores.
bool ResultCondition(const Episode& episode, std::string_view condition);

// The target of the first branch that holds; "Error" when none does.
std::string ResolveCondition(const Episode& episode, const std::vector<Condition>& conditions);

}  // namespace morvane
