/*
 * Reduces the first 256 frames of one PCM channel to 129 smoothed magnitudes. The constructor
 * allocates the buffers and plans the transform on them; Compute then fills the input, executes
 * the plan and passes the magnitudes to Windows. Compute overwrites the object's buffers without a
 * lock, so calls on one object must not overlap.
 */
#include "DvoSpectrum.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace Dvo {

namespace {

std::mutex& PlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

int16_t SampleAt(const char* pcm, int byteOffset)
{
    int16_t value = 0;
    std::memcpy(&value, pcm + byteOffset, sizeof(value)); // little-endian host
    return value;
}

} // namespace

DvoSpectrum::DvoSpectrum()
{
    m_in = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * kPoints));
    m_out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * kPoints));
    // If an allocation fails, m_plan stays null and Compute returns an empty result.
    if (m_in && m_out) {
        std::lock_guard<std::mutex> lock(PlannerMutex());
        m_plan = fftw_plan_dft_1d(kPoints, m_in, m_out, FFTW_FORWARD, FFTW_ESTIMATE);
    }
}

DvoSpectrum::~DvoSpectrum()
{
    if (m_plan) {
        std::lock_guard<std::mutex> lock(PlannerMutex());
        fftw_destroy_plan(m_plan);
    }
    fftw_free(m_in);
    fftw_free(m_out);
}

bool DvoSpectrum::IsLongEnough(int length, int channels)
{
    // Two bytes per sample: stereo needs 2 * 2 * 256 = 1024 bytes.
    return channels > 0 && length >= channels * 2 * kPoints;
}

QVector<double> DvoSpectrum::Compute(const char* pcm, int length, int channels, int channel, double floor)
{
    if (!m_plan || !pcm || channel < 0 || channel >= channels || !IsLongEnough(length, channels))
        return {};

    const int stride = channels * 2;
    double mean = 0.0;
    for (int i = 0; i < kPoints; ++i) {
        m_in[i][0] = SampleAt(pcm, i * stride + channel * 2) / 32768.0;
        m_in[i][1] = 0.0;
        mean += m_in[i][0];
    }
    // Removing the mean keeps a constant offset out of bin 0, and so out of the first window.
    mean /= kPoints;
    for (int i = 0; i < kPoints; ++i)
        m_in[i][0] -= mean;

    fftw_execute(m_plan);

    double magnitudes[kPoints];
    for (int i = 0; i < kPoints; ++i)
        magnitudes[i] = std::sqrt(m_out[i][0] * m_out[i][0] + m_out[i][1] * m_out[i][1]);
    return Windows(magnitudes, floor);
}

QVector<double> DvoSpectrum::Windows(const double* magnitudes, double floor)
{
    QVector<double> values(kWindows);
    for (int k = 0; k < kWindows; ++k) {
        double sum = 0.0;
        double maximum = 0.0;
        double minimum = floor;
        // The last window, k = 128, reads up to index 139, so the caller must supply at least 140
        // magnitudes.
        for (int j = 0; j < kBinsPerWindow; ++j) {
            const double m = magnitudes[k + j];
            sum += m;
            maximum = std::max(maximum, m);
            minimum = std::min(minimum, m);
        }
        // Twelve magnitudes of 5 with a floor of 1 give (60 - 5 - 1) / 10 = 5.4; with a floor of
        // 10 the minimum becomes 5 and the result 5.0.
        values[k] = (sum - maximum - minimum) / 10.0;
    }
    return values;
}

} // namespace Dvo
