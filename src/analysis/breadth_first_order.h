// An order of the programs that keeps opponents near each other: cluster by cluster, each
// breadth first over the pairs that met.
#pragma once

#include "analysis/clusters.h"
#include "analysis/program_totals.h"

#include <vector>

namespace varnok {

// The programs with games, the clusters one after the other in the order of their numbers,
// each cluster from its first member in breadth-first order: a program's opponents not met
// before in the order follow one another after those of the program before it. So the
// programs found through one program stand together, and each pass that reads the programs'
// figures in this order reads those of the opponents through which they were found, and of
// those found through them, in the same order, a short way behind or ahead.
std::vector<ProgramIndex> breadthFirstOrder(const ProgramTotals& totals, const Clusters& clusters);

} // namespace varnok
