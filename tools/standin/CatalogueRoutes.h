#pragma once

#include "CStandInServer.h"

// The stand-in's voice catalogue: the singer list, a portrait for every voice and a short
// preview for every voice, all addressed on the stand-in's own listening origin.
namespace StandInCatalogue {

using STResponse = CStandInServer::STResponse;
using STOptions = CStandInServer::STOptions;

// "/singers_list": a few dozen voices across the categories, badges, new flags and names in
// several languages.
STResponse SingersList(const STRecordedRequest& request, const STOptions& options);

// "/voices/portrait/<id>.png": a PNG painted for the voice.
STResponse Portrait(const STRecordedRequest& request, const STOptions& options);

// "/voices/preview/<id>.mp3": a short MP3 made with the ffmpeg program. Previews are made in
// the background (never on the stand-in's event loop) and kept in the user's cache folder;
// until one is ready the answer is 503, and 404 when ffmpeg is missing. With previewStall set,
// a known preview is never answered.
STResponse Preview(const STRecordedRequest& request, const STOptions& options);

// The address of the `nth` voice's preview (counted round the catalogue).
QString PreviewAddress(const STRecordedRequest& request, const STOptions& options, int nth);

// Frees what the catalogue keeps for the calling thread (the preview maker); a thread that
// served requests calls it before it ends. The application's own thread need not.
void ReleaseThreadState();

} // namespace StandInCatalogue
