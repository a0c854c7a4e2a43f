/*
 * Runs the document's steps in order, returning 0 at the first that fails; otherwise the
 * eigenvector step's result decides.
 */
#include "fit/fit_host.h"
#include "project/pelk_doc.h"

int UpdateProjectForFit(CPELKDoc& document, const std::string& projectPath) {
  if (!document.VerifyProjectStatus(projectPath.c_str())) return 0;
  if (!document.BuildParameters(0)) return 0;
  if (!document.BuildMatrixElements(0)) return 0;
  return document.BuildEigenVectors(0);
}
