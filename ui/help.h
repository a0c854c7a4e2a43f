// Help: the path of the help file with a page, and the help pages of the
// dialogs. The compiled help file of the original platform cannot be shown
// here; its pages are looked up as plain HTML files, "Help/html1/<page>"
// under the directory recorded at start-up and then beside the program, and
// a missing page is said so in a message.
#pragma once

#include <string>

class QWidget;

// The help file, "Help/Pelk43.chm", relative to the directory of the
// profile value "Pelk5 Path" / "Path".
inline constexpr const char* kHelpFile = "Help/Pelk43.chm";

// The help file's path followed by the page.
std::string HelpFilePath(const std::string& page);

// Help pages of the dialogs.
inline constexpr const char* kHelpPatternDialog = "::/html1/set_vibrational_pattern_dialog.htm";
inline constexpr const char* kHelpNewPolyad = "::/html1/add_new_polyad_dialog_box.htm";
inline constexpr const char* kHelpNewTransition = "::/html1/add_new_transition_dialog_box.htm";
inline constexpr const char* kHelpOptions = "::/html1/options_dialog_box.htm";
inline constexpr const char* kHelpIntensityFit = "::/html1/intensity_fit_dialog_box.htm";
inline constexpr const char* kHelpPositionFit = "::/html1/position_fit_dialog_box.htm";
inline constexpr const char* kHelpSummary = "::/html1/user_interface_summary.htm";
inline constexpr const char* kHelpDeletePolyad = "::/html1/delete_polyad_dialog_box.htm";
inline constexpr const char* kHelpDeleteTransition = "::/html1/delete_transition_dialog_box.htm";
inline constexpr const char* kHelpLevelInfo = "::/html1/level_info_dialog_box.htm";
inline constexpr const char* kHelpFitStatistics = "::/html1/fit_statistics.htm";
inline constexpr const char* kHelpCommutators = "::/html1/commutators_dialog_box.htm";
inline constexpr const char* kHelpCombinationalDifferences = "::/html1/combinational_differences_dialog_box.htm";
inline constexpr const char* kHelpBuildParameters = "::/html1/build_parameters_dialog_box.htm";
inline constexpr const char* kHelpBinaryToAscii = "::/html1/rewrite_binary_in_ascii.htm";
inline constexpr const char* kHelpComments = "::/html1/comments_dialog_box.htm";
inline constexpr const char* kHelpPenWidths = "::/html1/pen_widths_dialog_box.htm";
inline constexpr const char* kHelpTables = "::/html1/tables.htm";
inline constexpr const char* kHelpViewPolyads = "::/html1/view_polyads_dialog_box.htm";
inline constexpr const char* kHelpFitManager = "::/html1/fit_thread_manager.htm";

// The HTML file that stands for a page ("" for the help's first page), or ""
// when none is installed.
std::string FindHelpPage(const std::string& page);

// Opens the page in the desktop's browser, or says that it is not
// installed. Returns true when a page was opened.
bool ShowHelpPage(QWidget* parent, const std::string& page);

// F1 in `dialog` opens `page`.
void InstallHelpPage(QWidget* dialog, const std::string& page);
