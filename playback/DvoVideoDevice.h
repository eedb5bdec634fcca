#pragma once

namespace Dvo {

// The picture output as the engine sees it.
class DvoVideoDevice
{
public:
    virtual ~DvoVideoDevice() = default;

    virtual bool Init(int width, int height) = 0;
    virtual void Close() = 0;
    virtual void Clear() = 0;
    // BGRA rows of width * 4 bytes; the data is only valid during the call.
    virtual void Repaint(const char* data, int width, int height) = 0;
    virtual void SetPause(bool pause) = 0;
};

} // namespace Dvo
