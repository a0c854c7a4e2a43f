// Combination differences: for one upper polyad, the observed lines of the
// transitions into it are compared with their predicted lines. Lines that
// end on one upper level share that level's energy error, so a level is
// recognised by a chain of observed lines whose observed-minus-predicted
// shifts agree within "Delta Max" while the common shift may reach the
// search range. The search writes every chain, the best of each upper
// level, a status for every observed line and histograms of the shifts to
// its output file ("CombDiff.out"), and a copy of each observed-data file
// (its name + ".1") in which unassigned lines identified once carry the
// predicted assignment.
//
// The dialog (dialog 148, "Combinational Differences") lives in the shell;
// this class holds its fields, the entries of its two lists, the checks of
// its data exchange and the search.
#pragma once

#include <string>
#include <vector>

class CPELKDoc;

inline constexpr const char* kCombinationDifferencesFileName = "CombDiff.out";
// Observed-data copies get this appended to their name.
inline constexpr const char* kIdentifiedCopySuffix = ".1";

class CCombinationalDifferences {
 public:
  // The fields' defaults for `document`: the last polyad, its J max, search
  // range 2 cm-1, delta max 0.5 mK, and "CombDiff.out" in the directory of
  // `projectPath` (no output file without a project path).
  CCombinationalDifferences(CPELKDoc* document, const std::string& projectPath);

  int m_bOnlyCheck = 0;         // check box 1036 "Only check experiment"
  int m_nPolyad = 0;            // list 1012: position in the document's polyad list
  int m_nJIndex = 0;            // list 1013
  double m_dSearchRange = 2.0;  // edit 1003 "Search Range (cm-1)", 0 to 1000
  double m_dDeltaMax = 0.5;     // edit 1004 "Delta Max (mk)", 0 to 10
  CPELKDoc* m_pDocument = nullptr;
  std::string m_strOutputPath;  // set by "Save As"
  std::string m_strProjectPath;

  // Entries of list 1012 ("%d %s": number and name of every polyad) and of
  // list 1013 ("%d" for J = 0 to the J max of the polyad at `polyad`, then
  // "All J(Print in file)").
  std::vector<std::string> PolyadEntries() const;
  std::vector<std::string> JEntries(int polyad) const;

  // The range checks of the data exchange: false after the message of the
  // field out of range ("Please enter a number between %s and %s.").
  bool CheckFields() const;

  // OK ("OK (Save)"): the checks, then one search on the output path. 1
  // when the dialog may close (the search ran, whatever its outcome).
  int OnOK();

  // The search on `outputPath`. 1 when it ran to its end ("%d lines was
  // add" and "End of calculation" shown, after what it says of the observed
  // files it read), 0 when it stopped (after its message, or silently
  // without a project path, polyads or transitions).
  int Search(const std::string& outputPath);
};

// The first irrep of the current group whose name agrees with `token` over
// `length` characters; `index` = its 1-based position. 1, or 0 when none.
int FindIrrepIndex(const char* token, int length, int& index);

// Orders pairs of int32 by the first, then by the second.
int CompareIntPairs(const void* a, const void* b);
