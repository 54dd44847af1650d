#pragma once
// The worker's run: web-service calls, pre-shared keys check, configuration
// download and endpoint probes, one status line per step.
#include <string>

#include "qrdsobre/EndpointProbe.h"
#include "qrdsobre/StatusSink.h"

namespace qrd {

// The whole run, steps in order; disables OK at the start and enables it at the end.
void RunServiceCheck(StatusSink& sink, const ProbePatience& patience = {});

// Starts a run on a thread of its own unless one is still running (then
// nothing happens and the answer is false). `sink` must outlive the run.
bool StartServiceCheckThread(StatusSink& sink);
bool IsServiceCheckRunning();

// "PSK OK" or "Falha na configuração do PSK".
void CheckPskKeys(StatusSink& sink);

// Downloads the offered configuration when the status is "ativo".
void UpdateConfiguration(StatusSink& sink);

// Probes every endpoint of about.cfg in the "log_dir" folder.
void ProbeEndpoints(StatusSink& sink, const ProbePatience& patience = {});

// A name that names a file in a folder and nothing else: no folder parts,
// drive, stream, wildcard or device name.
bool IsPlainFileName(const std::string& name);

// Where the configuration named by the service goes: `fileCnf` must be a
// plain file name, or a full path to a file directly in `folder`; the result
// is that file in `folder`. False for anything else.
bool ResolveConfigTarget(const std::string& folder, const std::string& fileCnf, std::string& path);

} // namespace qrd
