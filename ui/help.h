// Help: HTML pages installed with the program in the folder "Help" beside
// it (the build tree's bin/Help, or the installed bin/Help), shown in a
// help browser window. Every dialog opens its own page on F1 and Shift+F1;
// Help > Help Topics opens the contents. A missing page is reported with
// the path that was looked for.
#pragma once

#include <string>

class QWidget;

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
inline constexpr const char* kHelpProgress = "::/html1/progress_window.htm";

// The folder the pages are installed in: "Help/" beside the program.
std::string HelpFolder();

// The file of a page in `folder`: "::/html1/x.htm" is "html1/x.htm", the
// empty page the contents "index.htm".
std::string HelpPageFile(const std::string& folder, const std::string& page);

// The HTML file that stands for a page, or "" when it is not installed.
std::string FindHelpPage(const std::string& page);

// Shows the page in the help browser, or says that it is not installed and
// where it was looked for. True when a page is shown.
bool ShowHelpPage(QWidget* parent, const std::string& page);

// Shows an HTML file in the program's one help window, titled with the
// page; the window goes with `parent`'s window, so that it is usable while
// that window is modal, and stays open when that window closes. The
// browser.
QWidget* OpenHelpBrowser(QWidget* parent, const std::string& file);

// F1 and Shift+F1 in `dialog` open `page`; the dialog's property of this
// name holds the page.
inline constexpr const char* kHelpPageProperty = "helpPage";
void InstallHelpPage(QWidget* dialog, const std::string& page);
