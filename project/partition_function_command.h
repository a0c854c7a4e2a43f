// Calculus > Partition function: the contribution of the calculated levels
// of every polyad of a project to the partition function at the project's
// temperature.
#pragma once

class CPELKDoc;

// Sums the contributions of every polyad's eigenvector file into `sum`,
// after the status check. 0 after a message when the project has no file,
// when the check stops, when a polyad's eigenvectors are not complete (its
// status is below 3, also when the check found them older than the files
// they come from: an older eigenvector file is never read), or when a file
// cannot be read.
int ProjectPartitionFunction(CPELKDoc& doc, double& sum);
