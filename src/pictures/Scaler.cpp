#include "pictures/Scaler.h"

#include <algorithm>
#include <cmath>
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

// Weights in units of 1/65536, each pixel's rounded as a running share, so that none is below
// zero and they sum to exactly one: a plain colour stays exactly that colour.
constexpr uint32_t One = 65536;

struct TFixedContribution {
  int32_t First = 0;
  std::vector<uint32_t> Weights;
};

std::vector<TFixedContribution> FixedAxis(const std::vector<TContribution>& Axis) {
  std::vector<TFixedContribution> Fixed(Axis.size());
  for (size_t I = 0; I < Axis.size(); ++I) {
    const std::vector<float>& Weights = Axis[I].Weights;
    double Total = 0;
    for (const float W : Weights) Total += W;
    Fixed[I].First = Axis[I].First;
    double Share = 0;
    uint32_t Given = 0;
    for (const float W : Weights) {
      Share += W / Total;
      const auto Upto = static_cast<uint32_t>(std::lround(std::min(Share, 1.0) * One));
      Fixed[I].Weights.push_back(Upto - Given);
      Given = Upto;
    }
    Fixed[I].Weights.back() += One - Given;
  }
  return Fixed;
}

// The source rows one destination row is made of, weighed and summed at the source's width,
// four channels a pixel, in 1/65536 of a level (at most 255 x 65536, within 32 bits): plain
// integer rows, which the compiler turns into vector instructions, so a large picture is reduced
// at memory speed.
void SumRows(const TPixelBuffer& Source, const TFixedContribution& Rows,
             std::vector<uint32_t>& Sum) {
  std::fill(Sum.begin(), Sum.end(), 0);
  uint32_t* const Into = Sum.data();
  const size_t Count = Sum.size();
  for (size_t K = 0; K < Rows.Weights.size(); ++K) {
    const uint32_t Weight = Rows.Weights[K];
    if (Weight == 0) continue;
    const uint8_t* Row = Source.Row(Rows.First + static_cast<int32_t>(K));
    for (size_t I = 0; I < Count; ++I) Into[I] += Weight * Row[I];
  }
}

// The summed row made the destination's width, each sum taken in 1/256 of a level (below 2^16)
// and each weight at most 2^16, so that a pixel's total stays within 32 bits.
void SumColumns(const std::vector<uint32_t>& Sum, const std::vector<TFixedContribution>& Columns,
                uint8_t* Out) {
  for (size_t X = 0; X < Columns.size(); ++X) {
    const TFixedContribution& C = Columns[X];
    const uint32_t* From = Sum.data() + static_cast<size_t>(C.First) * 4;
    uint32_t Total[4] = {};
    for (const uint32_t Weight : C.Weights) {
      for (size_t Channel = 0; Channel < 4; ++Channel) {
        Total[Channel] += Weight * (From[Channel] >> 8);
      }
      From += 4;
    }
    for (size_t Channel = 0; Channel < 4; ++Channel) {
      Out[X * 4 + Channel] = static_cast<uint8_t>((Total[Channel] + (1U << 23)) >> 24);
    }
  }
}

}  // namespace

// Down the picture first, then across: the working memory is one row of the source's width.
TPixelBuffer ScaledSmoothly(const TPixelBuffer& Source, TSize Size, const TPixelAllocator& Allocate,
                            const TCancel* Cancel) {
  if (Source.IsNull() || Size.Width <= 0 || Size.Height <= 0) return {};
  // Already that size: the same pixels, shared.
  if (Size == Source.Size()) return Source;
  TPixelBuffer Target = AllocatePixels(Size, Source.Format(), Allocate);
  const std::vector<TFixedContribution> Columns =
      FixedAxis(AxisWeights(Source.Width(), Size.Width));
  const std::vector<TFixedContribution> Rows = FixedAxis(AxisWeights(Source.Height(), Size.Height));
  std::vector<uint32_t> Sum(static_cast<size_t>(Source.Stride()));
  for (int32_t Y = 0; Y < Size.Height; ++Y) {
    if (Cancel && Cancel->Raised()) throw TCancelled();
    SumRows(Source, Rows[Y], Sum);
    SumColumns(Sum, Columns, Target.Row(Y));
  }
  return Target;
}

}  // namespace orvi
