#include "pictures/ColourProfile.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

#include "pictures/Budget.h"

namespace orvi {
namespace {

// No single allocation Little CMS makes for a profile of MaxColourProfileBytes comes near this;
// a profile that asks for more (a colour table of absurd size) is built to exhaust memory.
constexpr cmsUInt32Number MaxAllocation = cmsUInt32Number{64} << 20;
// Profiles already looked at, with their transforms: a folder of photos from one camera has one.
constexpr size_t MaxCached = 8;
// Rows converted between two looks at the cancel flag.
constexpr int RowsAtOnce = 64;
// Perceptual: for a matrix/shaper profile, which nearly every camera and screen profile is,
// Little CMS gives exactly the relative colorimetric result (colours inside sRGB unchanged, the
// rest clipped); for a table-based profile it uses the maker's own mapping into a smaller gamut,
// which suits photos better than hard clipping. It is also what other colour-managed programs
// use by default, so a picture looks here as it does there.
constexpr cmsUInt32Number Intent = INTENT_PERCEPTUAL;
// How far an sRGB profile from another maker may stray from Little CMS's own and still be
// taken for sRGB: well below one step of 8-bit output.
constexpr double ColorantSlack = 0.002;
constexpr float CurveSlack = 0.5F / 255;
// Where an ICC profile's header names the colour space of the pixels it describes.
constexpr size_t ColourSpaceAt = 16;
// The CMYK profile for CMYK pictures that embed none, as Ghostscript installs it (Debian's
// libgs-common): a press profile of the kind such pictures are separated for.
constexpr char StandardCmykProfile[] = "color/icc/ghostscript/default_cmyk.icc";

void* BoundedMalloc(cmsContext /*Context*/, cmsUInt32Number Size) {
  return Size > MaxAllocation ? nullptr : std::malloc(Size);
}

void BoundedFree(cmsContext /*Context*/, void* Pointer) { std::free(Pointer); }

void* BoundedRealloc(cmsContext /*Context*/, void* Pointer, cmsUInt32Number Size) {
  return Size > MaxAllocation ? nullptr : std::realloc(Pointer, Size);
}

// Damaged profiles are expected; each failure is told by a null handle, not a message.
void Silent(cmsContext /*Context*/, cmsUInt32Number /*Code*/, const char* /*Text*/) {}

// The Little CMS context every profile is read in: allocations bounded, errors silent. Made once,
// kept for the life of the program.
cmsContext Context() {
  static const cmsContext Made = [] {
    static cmsPluginMemHandler Memory{};
    Memory.base.Magic = cmsPluginMagicNumber;
    // The oldest version with this kind of plug-in, so that any installed library accepts it.
    Memory.base.ExpectedVersion = 2060;
    Memory.base.Type = cmsPluginMemHandlerSig;
    Memory.MallocPtr = BoundedMalloc;
    Memory.FreePtr = BoundedFree;
    Memory.ReallocPtr = BoundedRealloc;
    const cmsContext New = cmsCreateContext(&Memory, nullptr);
    if (New) cmsSetLogErrorHandlerTHR(New, Silent);
    return New;
  }();
  return Made;
}

struct TProfileDeleter {
  void operator()(void* Profile) const { cmsCloseProfile(Profile); }
};
using TProfile = std::unique_ptr<void, TProfileDeleter>;

TProfile Open(const std::string& Bytes) {
  if (!Context() || Bytes.empty() || Bytes.size() > MaxColourProfileBytes) return nullptr;
  return TProfile(cmsOpenProfileFromMemTHR(Context(), Bytes.data(),
                                           static_cast<cmsUInt32Number>(Bytes.size())));
}

// sRGB as Little CMS makes it; the target of every conversion.
cmsHPROFILE Srgb() {
  static const TProfile Made(Context() ? cmsCreate_sRGBProfileTHR(Context()) : nullptr);
  return Made.get();
}

bool NearXyz(cmsHPROFILE A, cmsHPROFILE B, cmsTagSignature Tag) {
  const auto* X = static_cast<const cmsCIEXYZ*>(cmsReadTag(A, Tag));
  const auto* Y = static_cast<const cmsCIEXYZ*>(cmsReadTag(B, Tag));
  return X && Y && std::abs(X->X - Y->X) <= ColorantSlack &&
         std::abs(X->Y - Y->Y) <= ColorantSlack && std::abs(X->Z - Y->Z) <= ColorantSlack;
}

// Whether Tag of Profile is the sRGB tone curve, looked at in 33 places.
bool IsSrgbCurve(cmsHPROFILE Profile, cmsTagSignature Tag) {
  const auto* Curve = static_cast<const cmsToneCurve*>(cmsReadTag(Profile, Tag));
  const auto* Reference = static_cast<const cmsToneCurve*>(cmsReadTag(Srgb(), cmsSigRedTRCTag));
  if (!Curve || !Reference) return false;
  for (int I = 0; I <= 32; ++I) {
    const float At = static_cast<float>(I) / 32;
    if (std::abs(cmsEvalToneCurveFloat(Curve, At) - cmsEvalToneCurveFloat(Reference, At)) >
        CurveSlack) {
      return false;
    }
  }
  return true;
}

// A damaged header may hold any 32-bit signature, outside the values Little CMS's enumerations
// name; compared as plain numbers, it is simply none of them.
cmsUInt32Number SpaceOf(cmsHPROFILE Profile) {
  return static_cast<cmsUInt32Number>(cmsGetColorSpace(Profile));
}

bool HasTables(cmsHPROFILE Profile) {
  return cmsIsTag(Profile, cmsSigAToB0Tag) || cmsIsTag(Profile, cmsSigAToB1Tag) ||
         cmsIsTag(Profile, cmsSigAToB2Tag) || cmsIsTag(Profile, cmsSigDToB0Tag);
}

// Told by what the profile does, not by its name: every maker's sRGB profile has the same
// primaries and curve. A grey profile with the sRGB curve shows grey as sRGB does.
bool DescribesSrgb(cmsHPROFILE Profile) {
  if (!Srgb() || HasTables(Profile)) return false;
  if (SpaceOf(Profile) == cmsSigGrayData) {
    return cmsIsTag(Profile, cmsSigGrayTRCTag) && IsSrgbCurve(Profile, cmsSigGrayTRCTag);
  }
  return SpaceOf(Profile) == cmsSigRgbData && cmsIsMatrixShaper(Profile) &&
         NearXyz(Profile, Srgb(), cmsSigRedColorantTag) &&
         NearXyz(Profile, Srgb(), cmsSigGreenColorantTag) &&
         NearXyz(Profile, Srgb(), cmsSigBlueColorantTag) && IsSrgbCurve(Profile, cmsSigRedTRCTag) &&
         IsSrgbCurve(Profile, cmsSigGreenTRCTag) && IsSrgbCurve(Profile, cmsSigBlueTRCTag);
}

bool Usable(cmsHPROFILE Profile) {
  const auto Class = static_cast<cmsUInt32Number>(cmsGetDeviceClass(Profile));
  const cmsUInt32Number Space = SpaceOf(Profile);
  return (Class == cmsSigDisplayClass || Class == cmsSigInputClass) &&
         (Space == cmsSigRgbData || Space == cmsSigGrayData);
}

// A CMYK profile is most often a printer's, sometimes a proofing screen's or a scanner's.
bool UsableForCmyk(cmsHPROFILE Profile) {
  const auto Class = static_cast<cmsUInt32Number>(cmsGetDeviceClass(Profile));
  return SpaceOf(Profile) == cmsSigCmykData &&
         (Class == cmsSigOutputClass || Class == cmsSigDisplayClass || Class == cmsSigInputClass ||
          Class == cmsSigColorSpaceClass);
}

// The layouts of the pixel formats in memory, blue first: a grey profile reads the blue byte,
// which holds the grey as every other colour byte does. The fourth byte is never written, so
// alpha stays as decoded.
constexpr cmsUInt32Number PaintRgb = TYPE_BGRA_8;
constexpr cmsUInt32Number PaintPremultiplied = TYPE_BGRA_8_PREMUL;
constexpr cmsUInt32Number PaintGrey =
    COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3);

struct TTransformDeleter {
  void operator()(void* Transform) const { cmsDeleteTransform(Transform); }
};
using TTransform = std::shared_ptr<void>;

// What a transform reads: paint pixels, alpha straight or premultiplied, or CMYK as stored.
enum class TSource : char { Straight = 's', Premultiplied = 'p', Cmyk = 'c', InvertedCmyk = 'i' };

struct TCached {
  size_t Hash;
  std::string Profile;
  TSource Source;
  TTransform Transform;  // Null: the picture is shown as it is.
};

TTransform Made(cmsHPROFILE Profile, cmsUInt32Number In, cmsUInt32Number Out) {
  cmsHTRANSFORM Transform = cmsCreateTransformTHR(Context(), Profile, In, Srgb(), Out, Intent, 0);
  if (!Transform) return nullptr;
  return TTransform(Transform, TTransformDeleter());
}

TTransform MakeForCmyk(cmsHPROFILE Profile, bool Inverted) {
  if (!UsableForCmyk(Profile)) return nullptr;
  return Made(Profile, Inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, PaintRgb);
}

// The transform from Profile to sRGB for pixels read as Source; null when none is to be made.
TTransform Make(const std::string& Bytes, TSource Source) {
  const TProfile Profile = Open(Bytes);
  if (!Profile || !Srgb()) return nullptr;
  if (Source == TSource::Cmyk || Source == TSource::InvertedCmyk) {
    return MakeForCmyk(Profile.get(), Source == TSource::InvertedCmyk);
  }
  if (!Usable(Profile.get()) || DescribesSrgb(Profile.get())) return nullptr;
  const bool Grey = SpaceOf(Profile.get()) == cmsSigGrayData;
  const bool Premultiplied = Source == TSource::Premultiplied;
  // Grey under premultiplied alpha would need the alpha byte Little CMS cannot find beside it;
  // such pictures (from Qt's readers only) are rare enough to be shown as they are.
  if (Grey && Premultiplied) return nullptr;
  const cmsUInt32Number In = Grey ? PaintGrey : Premultiplied ? PaintPremultiplied : PaintRgb;
  return Made(Profile.get(), In, Premultiplied ? PaintPremultiplied : PaintRgb);
}

TTransform TransformFor(const std::string& Bytes, TSource Source) {
  static std::mutex Lock;
  static std::deque<TCached> Cache;
  const size_t Hash = std::hash<std::string>()(Bytes);
  {
    const std::lock_guard<std::mutex> Guard(Lock);
    const auto Found = std::find_if(Cache.begin(), Cache.end(), [&](const TCached& Entry) {
      return Entry.Hash == Hash && Entry.Source == Source && Entry.Profile == Bytes;
    });
    if (Found != Cache.end()) return Found->Transform;
  }
  // Made without the lock: two threads may make the same one, and both are right.
  TTransform Transform = Make(Bytes, Source);
  const std::lock_guard<std::mutex> Guard(Lock);
  Cache.push_front({Hash, Bytes, Source, Transform});
  if (Cache.size() > MaxCached) Cache.pop_back();
  return Transform;
}

// The first of Folders (separated by colons) that holds Name.
std::string FoundIn(const std::string& Folders, const char* Name) {
  size_t Start = 0;
  while (Start <= Folders.size()) {
    const size_t End = std::min(Folders.find(':', Start), Folders.size());
    // Only absolute folders: a relative one would be looked for wherever the viewer runs.
    if (End > Start && Folders[Start] == '/') {
      std::string Path = Folders.substr(Start, End - Start) + "/" + Name;
      if (std::ifstream(Path).good()) return Path;
    }
    Start = End + 1;
  }
  return {};
}

// The standard CMYK profile once kept, for a process that may open no file later.
std::optional<std::string>& KeptCmykProfile() {
  static std::optional<std::string> Kept;
  return Kept;
}

// The standard CMYK profile's bytes, looked for in the shared data folders as the desktop
// names them; empty on a system without it.
std::string ReadStandardCmykProfile() {
  if (KeptCmykProfile()) return *KeptCmykProfile();
  const char* Home = std::getenv("XDG_DATA_HOME");
  const char* Shared = std::getenv("XDG_DATA_DIRS");
  const char* User = std::getenv("HOME");
  std::string Folders = Home && *Home ? Home : User ? std::string(User) + "/.local/share" : "";
  Folders += ":";
  Folders += Shared && *Shared ? Shared : "/usr/local/share:/usr/share";
  std::ifstream File(FoundIn(Folders, StandardCmykProfile), std::ios::binary);
  std::string Bytes;
  // Read a piece at a time: room for the largest profile taken, cleared at once, would cost a
  // decoder program's start more than the profile's read.
  std::string Piece(size_t{64} << 10, '\0');
  while (File && Bytes.size() <= MaxColourProfileBytes) {
    File.read(Piece.data(), static_cast<std::streamsize>(Piece.size()));
    Bytes.append(Piece, 0, static_cast<size_t>(File.gcount()));
  }
  return Bytes.size() > MaxColourProfileBytes ? std::string() : Bytes;
}

}  // namespace

TSrgbConversion::TSrgbConversion(const std::string& Profile, TPixelFormat Format) {
  if (Profile.empty() || Profile.size() > MaxColourProfileBytes) return;
  FTransform =
      TransformFor(Profile, Format == TPixelFormat::Argb32Premultiplied ? TSource::Premultiplied
                                                                        : TSource::Straight);
}

bool TSrgbConversion::Convert(const TPixelBuffer& Image, const TCancel& Cancel) const {
  if (!FTransform || Image.IsNull()) return false;
  const auto Stride = static_cast<cmsUInt32Number>(Image.Stride());
  for (int32_t Y = 0; Y < Image.Height(); Y += RowsAtOnce) {
    if (Cancel.Raised()) throw TCancelled();
    const int32_t Rows = std::min(RowsAtOnce, Image.Height() - Y);
    uint8_t* First = Image.Row(Y);
    // In place: every pixel is read before it is written, in and out the same size.
    cmsDoTransformLineStride(FTransform.get(), First, First,
                             static_cast<cmsUInt32Number>(Image.Width()),
                             static_cast<cmsUInt32Number>(Rows), Stride, Stride, 0, 0);
  }
  return true;
}

bool ConvertToSrgb(const TPixelBuffer& Image, const std::string& Profile, const TCancel& Cancel) {
  return TSrgbConversion(Profile, Image.Format()).Convert(Image, Cancel);
}

std::string ProfileFor(const std::string& Profile, TPixelColours Colours) {
  const char* Space = Colours == TPixelColours::Grey  ? "GRAY"
                      : Colours == TPixelColours::Rgb ? "RGB "
                                                      : "CMYK";
  return Profile.size() >= ColourSpaceAt + 4 && Profile.compare(ColourSpaceAt, 4, Space) == 0
             ? Profile
             : std::string();
}

TCmykToSrgb::TCmykToSrgb(const std::string& Profile, bool Inverted) : FInverted(Inverted) {
  const TSource Source = Inverted ? TSource::InvertedCmyk : TSource::Cmyk;
  if (!Profile.empty()) FTransform = TransformFor(Profile, Source);
  if (!FTransform) {
    const std::string Standard = ReadStandardCmykProfile();
    if (!Standard.empty()) FTransform = TransformFor(Standard, Source);
  }
}

void TCmykToSrgb::Convert(uint8_t* Rows, int32_t Width, int32_t Count, int64_t Stride) const {
  for (int32_t Y = 0; Y < Count; ++Y) {
    uint8_t* Row = Rows + Y * Stride;
    if (!FTransform) {
      ConvertPlainly(Row, Width);
      continue;
    }
    // In place: each pixel is read before it is written, four bytes in and out. Little CMS
    // leaves the fourth byte out, which still holds the black ink.
    cmsDoTransform(FTransform.get(), Row, Row, static_cast<cmsUInt32Number>(Width));
    for (int32_t X = 0; X < Width; ++X) Row[int64_t{X} * 4 + 3] = 0xFF;
  }
}

// Each ink takes its share of the light the black ink leaves: what is shown without a profile.
void TCmykToSrgb::ConvertPlainly(uint8_t* Row, int32_t Width) const {
  for (int32_t X = 0; X < Width; ++X) {
    uint8_t* Pixel = Row + int64_t{X} * 4;
    // The light each ink lets through, 255 where there is none of it.
    const auto Light = [&](int I) { return FInverted ? Pixel[I] : 255 - Pixel[I]; };
    const int Cyan = Light(0), Magenta = Light(1), Yellow = Light(2), Black = Light(3);
    // Blue, green, red, alpha in memory.
    Pixel[0] = static_cast<uint8_t>(Yellow * Black / 255);
    Pixel[1] = static_cast<uint8_t>(Magenta * Black / 255);
    Pixel[2] = static_cast<uint8_t>(Cyan * Black / 255);
    Pixel[3] = 0xFF;
  }
}

void KeepStandardCmykProfile() { KeptCmykProfile() = ReadStandardCmykProfile(); }

bool IsSrgbProfile(const std::string& Profile) {
  const TProfile Opened = Open(Profile);
  return Opened && DescribesSrgb(Opened.get());
}

}  // namespace orvi
