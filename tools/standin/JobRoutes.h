#pragma once

#include "CStandInServer.h"

// The AI service's job paths: the cover upload and the queue.
namespace StandInJobs {

// "/client/cover": an MP3 made from the uploaded file, base64 in "data", after a short delay;
// the options make it fail, refuse, queue or stay silent instead.
CStandInServer::STResponse Cover(const STRecordedRequest& request, const CStandInServer::STOptions& options);
// "/queue/enqueue": puts the address in line; "data" is the number of jobs ahead of it.
CStandInServer::STResponse Enqueue(const STRecordedRequest& request, const CStandInServer::STOptions& options);
// "/queue/position": "data": {"position": jobs ahead}.
CStandInServer::STResponse Position(const STRecordedRequest& request, const CStandInServer::STOptions& options);
// "/client/vocal_remover": the parts "email", "stems" (2 or 5) and "file"; "data" names an
// address per stem. The stand-in separates nothing: each stem is one of its voice previews.
CStandInServer::STResponse VocalRemover(const STRecordedRequest& request, const CStandInServer::STOptions& options);
// "/queue/dequeue": takes the address out of line.
CStandInServer::STResponse Dequeue(const STRecordedRequest& request, const CStandInServer::STOptions& options);

// Ends the covers still being made on the calling thread (their ffmpeg is killed, their
// temporary folders removed, their answers dropped). A thread that served requests calls it
// before it ends, and the program before it exits.
void ReleaseThreadState();

} // namespace StandInJobs
