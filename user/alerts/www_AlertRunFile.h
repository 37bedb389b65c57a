// www_AlertRunFile.h: the locks and the command-line argument of alert runs.
#pragma once

#include <string>

#include "platform/UniqueFd.h"

namespace www_alert_run {

// ".<id>.run" in the user's alert directory; "" for a name that is refused.
std::string RunFileName(const std::string& user, const std::string& id);
// The run's claim on the alert: the run file locked exclusively, or an
// empty descriptor when another run holds it (or it cannot be made).
platform::UniqueFd Claim(const std::string& user, const std::string& id);
// True while some process holds the claim on the alert.
bool IsPending(const std::string& user, const std::string& id);
// The lock on the first byte of "sdi.lock" in the working directory, waited
// for at most `waitSeconds`. Without the file: empty and not busy (the run
// goes on unlocked). Not granted in time: empty and `*busy`.
platform::UniqueFd TakeStoreLock(long waitSeconds, bool* busy);
// The user and alert id of a run argument "user/id.def" (or "user/id"),
// which may begin with the alert directory. False unless both are plain
// names.
bool ParseRunArgument(const std::string& alertDirectory, const std::string& argument,
                      std::string& user, std::string& id);
// "ALERT=user/id.def", every byte outside [A-Za-z0-9._/-] percent-encoded,
// as one argument of the run's command line.
std::string RunArgument(const std::string& user, const std::string& id);

}  // namespace www_alert_run
