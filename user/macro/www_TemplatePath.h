// www_TemplatePath.h: finding a file in the configured template directories.
//
// The directories are the session's "www.connection.template_directory.p"
// when not empty, else "www.connection.template_directory": a comma list.
// A file name is never read when it is empty, contains "..", starts with "/"
// or holds a NUL, so that no name reached through a variable leaves the
// template directories. Paths are "dir/" + file, lower-cased as a whole.
#pragma once

#include <string>
#include <vector>

class www_Session;

// Larger files are not templates; they are passed over like missing ones.
inline constexpr long kMaxTemplateBytes = 16L * 1024 * 1024;

// The candidate paths for `file`, in directory order; empty when the name is
// refused.
std::vector<std::string> TemplatePaths(www_Session* session, const std::string& file);
// Reads the first readable candidate into `text`; false when none is. CR LF
// pairs become LF. A file read before is taken from memory while its stamp
// (www_FileStamp) is unchanged and it had settled when it was read; the
// stamp of such a file is looked at again at most once a second, so a change
// to a settled template shows within a second.
bool ReadTemplateFile(www_Session* session, const std::string& file, std::string* text);
// The first candidate that exists as a regular file, or empty.
std::string FindTemplateFile(www_Session* session, const std::string& file);
