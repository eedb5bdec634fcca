#pragma once

#include <QString>

// The one place that lists every outside service the programs talk to. Each origin is a
// build-time constant that an environment variable may override (tests, self-hosting).
namespace ServiceOrigins {

enum class EService {
    AiService,       // CANTORA_AI_ORIGIN
    AiSecondService, // CANTORA_AI_SECOND_ORIGIN (the job client's second origin; no request uses it)
    IpLocation,      // CANTORA_IPINFO_ORIGIN
    Analytics,       // CANTORA_ANALYTICS_ORIGIN
    UpdateCheck,     // CANTORA_UPDATE_ORIGIN
    ConfigService,   // CANTORA_CONFIG_ORIGIN
    Upload,          // CANTORA_UPLOAD_ORIGIN
    Community,       // CANTORA_COMMUNITY_ORIGIN (opened in the browser, never fetched)
};

// Scheme, host and optional port, without a trailing "/".
QString Origin(EService service);

// The environment variable that overrides an origin.
const char* EnvironmentVariable(EService service);

// The compiled-in origin, ignoring the environment.
QString DefaultOrigin(EService service);

// Paths on the upload origin, one per endpoint kind (0, 1 or 2); empty for any other kind.
QString UploadEndpointPath(int kind);

} // namespace ServiceOrigins
