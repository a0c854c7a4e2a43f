// Block-matrix files "P%dJ%dG%d.bak": one assembled Hamiltonian block
// (polyad P, J, irrep G) left on disk for the console eigen-solver instead of
// being diagonalised here. Binary, little-endian:
//
//   0    int32    order N
//   4    int32    N again
//   8    N(N+1)/2 doubles: for i = 0 .. N-1 the N - i elements of row i from
//        the diagonal to the right, M[i][i], M[i][i+1], ..., M[i][N-1]
//        (equally column i of the lower triangle from the diagonal down)
//
// A block of order 0 is an empty file.
#pragma once

#include <span>
#include <string>

// "P%dJ%dG%d.bak".
std::string BlockMatrixFileName(int P, int J, int G);

// Bytes of the file of a block of order N: 8 + 4 N (N + 1), 0 for N = 0.
long long BlockMatrixFileSize(long long order);

// Writes the symmetric block of order `order` whose lower triangle is packed
// by rows in `packedLower` (element (i, j), j <= i, at i (i + 1) / 2 + j).
// The file is written beside the target under a temporary name and renamed
// over it once whole; a read-only target is not replaced. False after a
// message that names the file and the cause (blockfile::ShowWriteFailure);
// the target is then left as it was.
bool WriteBlockMatrixFile(const std::string& path, int order, std::span<const double> packedLower);
