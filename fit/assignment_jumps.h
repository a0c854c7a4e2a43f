// Assignment jumps: when a fit changes the parameters, levels of a block can
// cross and the number N that the observations were assigned to may then
// name another level. The tracking follows the levels of a polyad from an
// earlier eigenvector file to a newer one by the overlaps of their
// eigenvectors and keeps the observations with the physical level.
#pragma once

#include <cstdio>

#include "calc/eigen_vector_file.h"
#include "levels/observed_data.h"

// For every block (polyad, J, C) with J from firstJ to lastJ that holds a
// level of the data's level array (every block when the array is empty):
// a level whose eigenvector overlaps its old one by at least 0.95 is
// stable, and every fifth stable level met gets its suspended observations
// back; otherwise the old level it overlaps most is its predecessor, and
// when either of the two has observations (fit level records), the two
// levels exchange their observations (overlap above 0.95; each pair once)
// or the level's observations are suspended. Lines are left sorted lower
// level first. Writes its lines to the report (the standard output when
// null); a block missing from either file ends the tracking after
// "ChangeN Error1" or "ChangeN Error2".
void TrackAssignmentJumps(std::FILE* report, CEigenVectorFile& newFile, CEigenVectorFile& oldFile, int polyad,
                          int firstJ, int lastJ, CObservedData& data);

// The stable levels met since the last reset (the start of the position
// fit); the restore is tried when it is a multiple of 5.
int AssignmentJumpStableCount();
void ResetAssignmentJumpStableCount();
