#pragma once

#include <QVector>

#include <fftw3.h>

namespace Dvo {

// 256-point spectrum of one channel of a 16-bit PCM block, folded into 129
// windows of 12 magnitudes. The FFTW plan is made once per object: the planner
// is not thread-safe, so planning and destroying go through one process-wide lock.
class DvoSpectrum
{
public:
    static constexpr int kPoints = 256;
    static constexpr int kBinsPerWindow = 12;
    static constexpr int kWindows = 129;
    // Starting value of the running minimum of a window, per channel.
    static constexpr double kLeftFloor = 1.0;
    static constexpr double kRightFloor = 10.0;

    DvoSpectrum();
    ~DvoSpectrum();
    DvoSpectrum(const DvoSpectrum&) = delete;
    DvoSpectrum& operator=(const DvoSpectrum&) = delete;

    // Whether a block of that many bytes is long enough to be analysed.
    static bool IsLongEnough(int length, int channels);

    // Analyses channel `channel` (0 left, 1 right) of the first 256 frames of
    // `pcm`. Empty result when the block is too short or the arguments are bad.
    QVector<double> Compute(const char* pcm, int length, int channels, int channel, double floor);

    // The window folding on its own: value k = (sum - max - min) / 10 over
    // magnitudes[k .. k + 11], the maximum starting at 0 and the minimum at `floor`.
    static QVector<double> Windows(const double* magnitudes, double floor);

private:
    fftw_complex* m_in = nullptr;
    fftw_complex* m_out = nullptr;
    fftw_plan m_plan = nullptr;
};

} // namespace Dvo
