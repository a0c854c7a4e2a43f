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
// back; otherwise the old level it overlaps most is its predecessor. The
// level takes the observations of its predecessor when the overlap is above
// 0.95, reported when either of the two has observations (its fit level
// record's flag, or a marked line that starts on it); when it is not, and
// either has observations, the level's own are suspended. The moves of a block are made at once, so that exchanges and
// longer cycles of levels move every observation once. Lines are left
// sorted lower level first. Writes its lines to the report (the standard
// output when null); a block missing from either file ends the tracking
// after "ChangeN Error1" or "ChangeN Error2".
//
// Returns the number of levels whose observations moved: their lines and
// observed levels then carry the new numbers, and the lines' indices into
// the level array still point at the levels they named before.
int TrackAssignmentJumps(std::FILE* report, CEigenVectorFile& newFile, CEigenVectorFile& oldFile, int polyad,
                         int firstJ, int lastJ, CObservedData& data);

// The stable levels met since the last reset (the start of the position
// fit); the restore is tried when it is a multiple of 5.
int AssignmentJumpStableCount();
void ResetAssignmentJumpStableCount();
