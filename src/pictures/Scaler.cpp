#include "pictures/Scaler.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace orvi {
namespace {

// The source pixels one destination pixel is made of along one axis, and their weights.
struct TContribution {
  int32_t First = 0;
  std::vector<float> Weights;
};

TContribution Covered(int32_t Index, double Scale, int32_t SourceSide) {
  const double Start = Index * Scale;
  const double End = std::min<double>((Index + 1) * Scale, SourceSide);
  TContribution Result;
  Result.First = std::min(static_cast<int32_t>(Start), SourceSide - 1);
  for (int32_t S = Result.First; S < SourceSide && S < End; ++S) {
    const double Overlap = std::min<double>(S + 1, End) - std::max<double>(S, Start);
    Result.Weights.push_back(static_cast<float>(std::max(0.0, Overlap) / Scale));
  }
  return Result;
}

TContribution Blended(int32_t Index, double Scale, int32_t SourceSide) {
  const double Centre = (Index + 0.5) * Scale - 0.5;
  const auto Left = static_cast<int32_t>(std::floor(Centre));
  const auto Fraction = static_cast<float>(Centre - Left);
  if (Left < 0) return {0, {1.0f}};
  if (Left >= SourceSide - 1) return {SourceSide - 1, {1.0f}};
  return {Left, {1.0f - Fraction, Fraction}};
}

std::vector<TContribution> AxisWeights(int32_t SourceSide, int32_t Side) {
  const double Scale = static_cast<double>(SourceSide) / Side;
  std::vector<TContribution> Axis(static_cast<size_t>(Side));
  for (int32_t I = 0; I < Side; ++I) {
    Axis[I] = Scale >= 1 ? Covered(I, Scale, SourceSide) : Blended(I, Scale, SourceSide);
  }
  return Axis;
}

// One source row made the destination's width, four channels a pixel.
std::vector<float> ScaledRow(const uint8_t* Row, const std::vector<TContribution>& Columns) {
  std::vector<float> Out(Columns.size() * 4, 0.0f);
  for (size_t X = 0; X < Columns.size(); ++X) {
    const TContribution& C = Columns[X];
    const uint8_t* Pixel = Row + int64_t{C.First} * 4;
    for (const float W : C.Weights) {
      for (int Channel = 0; Channel < 4; ++Channel) {
        Out[X * 4 + Channel] += W * static_cast<float>(Pixel[Channel]);
      }
      Pixel += 4;
    }
  }
  return Out;
}

}  // namespace

// Rows are scaled across once each and kept only while a destination row still needs them, so
// the working memory is a few destination rows, not a copy of the picture.
TPixelBuffer ScaledSmoothly(const TPixelBuffer& Source, TSize Size, const TPixelAllocator& Allocate,
                            const TCancel* Cancel) {
  if (Source.IsNull() || Size.Width <= 0 || Size.Height <= 0) return {};
  TPixelBuffer Target = AllocatePixels(Size, Source.Format(), Allocate);
  const std::vector<TContribution> Columns = AxisWeights(Source.Width(), Size.Width);
  const std::vector<TContribution> Rows = AxisWeights(Source.Height(), Size.Height);
  std::deque<std::vector<float>> Kept;
  int32_t FirstKept = 0;
  std::vector<float> Sum(static_cast<size_t>(Size.Width) * 4);
  for (int32_t Y = 0; Y < Size.Height; ++Y) {
    if (Cancel && Cancel->Raised()) throw TCancelled();
    const TContribution& R = Rows[Y];
    while (!Kept.empty() && FirstKept < R.First) {
      Kept.pop_front();
      ++FirstKept;
    }
    if (Kept.empty()) FirstKept = R.First;
    const int32_t Needed = R.First + static_cast<int32_t>(R.Weights.size());
    while (FirstKept + static_cast<int32_t>(Kept.size()) < Needed) {
      const int64_t Index = FirstKept + static_cast<int64_t>(Kept.size());
      Kept.push_back(ScaledRow(Source.Bits() + Index * Source.Stride(), Columns));
    }
    std::fill(Sum.begin(), Sum.end(), 0.0f);
    for (size_t K = 0; K < R.Weights.size(); ++K) {
      const std::vector<float>& Row = Kept[static_cast<size_t>(R.First - FirstKept) + K];
      for (size_t I = 0; I < Sum.size(); ++I) Sum[I] += R.Weights[K] * Row[I];
    }
    uint8_t* Out = Target.Row(Y);
    for (size_t I = 0; I < Sum.size(); ++I) {
      Out[I] = static_cast<uint8_t>(std::clamp(std::lround(Sum[I]), 0L, 255L));
    }
  }
  return Target;
}

}  // namespace orvi
