// What the project document asks of the user interface: its views, the
// Save As and Pen Widths dialogs, the view font, the wait cursor, the
// recent-file list and the clipboard. The desktop shell implements it for
// each document; tests implement it to script and record. Every operation
// has a harmless default, so a document without a user interface (a console
// run, a test) works as well.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "project/view_font.h"

// The blank picture an embedded project presents: a drawing with no
// content in an anisotropic mapping whose window spans the item's extent.
struct EmbeddedPicture {
  bool anisotropic = false;
  int originX = 0;
  int originY = 0;
  int extentX = 0;
  int extentY = 0;
};

// What Copy puts on the clipboard: the project as an embeddable object.
struct EmbeddedObjectData {
  std::vector<std::uint8_t> nativeData;  // the project archive, as a save writes it
  int extentX = 0;                       // size of the content, 0.01 mm
  int extentY = 0;
  EmbeddedPicture picture;
  std::string linkSource;  // the project file the object links to; empty when never saved
};

class DocumentUi {
 public:
  virtual ~DocumentUi() = default;

  // Redraws every view of the document from its data.
  virtual void UpdateAllViews() {}
  // Invalidates (and erases) the window of every view of the document.
  virtual void InvalidateViews() {}
  // The document's modified flag changed (possibly on a worker thread).
  virtual void ModifiedChanged(bool /*modified*/) {}
  // The wait cursor, around long operations.
  virtual void BeginWaitCursor() {}
  virtual void EndWaitCursor() {}

  // The vibrational-pattern dialog, editable, over the document's
  // point-group table, pattern and nuclear weights; true on OK.
  virtual bool EditVibrationalPattern() { return false; }

  // Save As: lets the user choose the project file; false when cancelled,
  // or when the file chosen is refused (SaveAsRefusal, after saying why).
  virtual bool ChooseSavePath(std::string& /*path*/) { return false; }
  // Dialog 131 "Pen Widths" over the two widths; true on OK with the new
  // values in the arguments.
  virtual bool EditPenWidths(int& /*thin*/, int& /*thick*/) { return false; }

  // Creates the view font from its description; the description of the
  // font made, or nothing when it cannot be made.
  virtual std::optional<LogFontA> CreateViewFont(const LogFontA& description) { return description; }
  // The description of the system font, used when a stored font cannot be
  // made.
  virtual LogFontA SystemFont() { return LogFontA{}; }

  // A document was opened from or saved to `path`.
  virtual void AddToRecentFileList(const std::string& /*path*/) {}
  // Whether the document stays open for the user (in a window) after it
  // is opened or saved: other programs are then told that its project is
  // open (platform/project_open_mark.h).
  virtual bool KeepsProjectOpen() const { return false; }

  // Puts an embeddable object on the clipboard; false when it cannot.
  virtual bool SetClipboardObject(const EmbeddedObjectData& /*object*/) { return false; }
};
