// Finding adapters for coaxctl: the search itself is adapterops'
// (find.hpp); here are coaxctl discover and the explanation of a search
// that found nothing, used by every command given no --interface.
#pragma once

#include "commands.hpp"
#include "find.hpp"

namespace coaxctl {

using adapterops::FoundAdapter;
using adapterops::InterfaceProblem;
using adapterops::Search;
using adapterops::SearchLimits;

// The cause and the fix for a search that found no running adapter.
Failure explainEmptySearch(const Search& search);

}  // namespace coaxctl
