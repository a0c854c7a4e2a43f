// What a user is told when a file cannot be written: what was being written,
// the folder, the cause in words one can act on, and the way out.
#pragma once

#include <string>

// The cause of a failed write from its errno value: "you have no
// permission to write there", "the folder is on a file system mounted
// read-only ...", "the folder does not exist", "the disk is full", that
// something not a regular file stands there, or the system's own
// description.
std::string WriteFailureCause(int error);

// How a user takes the project into `folder` ("another folder", "a folder
// you can write to") to work there: at the desktop "save the project in
// <folder> (File > Save As)"; in a console run (MessagesGoToConsole), which
// has no menu, "copy the project with its files into <folder>".
std::string ProjectElsewhereText(const std::string& folder);

// "Not able to write <what> '<path>' in the folder '<folder>': <cause>.
// <way out>". A refusal of the permissions or of a read-only file system
// names what stands in the way (the file system, the folder, the file:
// FindWriteObstacle) and what to do about that, or to take the project
// elsewhere (ProjectElsewhereText); a full disk asks for room or another
// folder; a broken pipe (EPIPE: the reader of a FIFO written into closed
// it), to keep the reader open or name a file; every other cause, to take
// the project elsewhere. `what` names the file
// ("the project", "the parameter file"). A folder in the file's place is
// told from what is at `path`; a file that is not a regular file
// (kNotRegularFile: a FIFO, a device, a link to one) as its readers tell it
// ("it is a FIFO, not a regular file"), with its removal as the way out;
// a path through a symbolic link that another user made in a shared folder
// (kUntrustedLink) names the link and its owner.
std::string WriteFailureText(const std::string& what, const std::string& path, int error);
