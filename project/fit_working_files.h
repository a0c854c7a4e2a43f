// The working files the fits write in the project's folder, beside the
// files of the polyads and transitions they name after them (".fit" and
// ".fit.jump" eigenvectors, ".fit" transition moments, ".cur" copies of
// the observed lines, "XXXX<n>.cur.par" parameter sets).
#pragma once

// The fitted parameter set.
inline constexpr const char* kFittedParametersFileName = "current.par";
// The parameter set a fit started from.
inline constexpr const char* kFitStartParametersFileName = "parametr.bak";
// The statistics of the last fit, which Fit > Statistics reads.
inline constexpr const char* kFitStatisticsFileName = "statist.fit";
