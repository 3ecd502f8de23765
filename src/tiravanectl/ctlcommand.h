// tiravanectl's commands: each as the request it makes to the daemon's control API, and the
// daemon's reply as what the command prints. Pure, so that both are tested without a daemon.
#ifndef TIRAVANECTL_CTLCOMMAND_H
#define TIRAVANECTL_CTLCOMMAND_H

#include <string>
#include <vector>

#include "httpexchange.h"

// words: the command and its arguments ("brightness", "0.4"). False with error saying what is
// wrong ("brightness needs a number from 0 to 1 (or 0% to 100%), not 2").
bool CommandRequest(const std::vector<std::string>& words, SHttpRequest& request,
                    std::string& error);

// What the command prints for reply: true with output for a success; false with error for a
// refusal or an error of the daemon, which the reply's own text explains.
bool CommandResult(const std::string& command, const SHttpReply& reply, std::string& output,
                   std::string& error);

#endif
