/*
 * Sums a project's partition function. It first requires an opened, undamaged project whose status
 * check passes and whose polyads all have complete eigenvectors. Then it makes the document
 * current and adds the contribution of each polyad's eigenvector file, in list order.
 */
#include "project/partition_function_command.h"

#include <string>

#include "calc/eigen_vector_file.h"
#include "calc/partition_function.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "project/pelk_doc.h"

int ProjectPartitionFunction(CPELKDoc& doc, double& sum) {
  sum = 0.0;
  const std::string projectPath = doc.m_bOpened ? doc.m_strProjectPath : std::string();
  if (projectPath.empty()) return 0;
  if (doc.SaidDamaged("The partition function was not calculated.")) return 0;
  // Eigenvectors older than the files they come from are out of date.
  if (!doc.VerifyProjectStatus(nullptr)) return 0;
  // Every polyad is checked before any file is opened, so a polyad missing its eigenvectors stops
  // the command with nothing read.
  for (const auto& polyad : doc.m_polyads)
    if (polyad->m_nStatus < kStatusEigenvectors)
      return ShowText(FormatString("The eigenvectors of polyad %s are not complete: build them before the partition "
                                   "function.",
                                   polyad->m_strName.c_str()),
                      MB_OK | MB_ICONHAND),
             0;
  // Points the global group table and pen width at this document before its files are read.
  doc.MakeCurrent();
  for (const auto& polyad : doc.m_polyads) {
    std::string path;
    if (!CheckProjectDirectory(projectPath, polyad->m_strEgnFile, 0, path)) return 0;
    CEigenVectorFile file;
    file.m_strFileName = path;
    // A file that fails to open returns 0 with the contributions of the polyads before it already
    // in `sum`.
    if (file.OpenEigenVectorFile() != 1) return 0;
    sum += CalcPartitionFunction(file, doc.m_dTemperature, polyad->m_nNumber, polyad->m_nJMax, doc.m_nNuclearWeights);
    file.CloseEigenVectorFile();
  }
  return 1;
}
