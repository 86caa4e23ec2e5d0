// celmotion: converts layered animations between their binary (".b") and
// text (".bt") forms; a single picture (".png", ".bmp", ".jpg", ".argb")
// becomes a one-image animation.
//
//   celmotion IN OUT
//
// The kinds are chosen by the extensions.  Exit status: 0 done, 1 the input
// could not be read or the output not written (the reason on stderr), 2 bad
// usage.  The output is written through a temporary file, so a failed run
// leaves an existing OUT as it was.
#include <cstdio>
#include <string>

#include "archive/TextUtil.h"
#include "media/CelMotion.h"

int main(int argc, char** argv) {
  using namespace kel;
  if (argc != 3) {
    std::fprintf(stderr, "usage: celmotion IN OUT   (IN: .b .bt .png .bmp .jpg .argb; OUT: .b or .bt)\n");
    return 2;
  }
  const std::u16string in = Utf8ToUtf16(argv[1]);
  const std::u16string out = Utf8ToUtf16(argv[2]);
  const std::u16string outLower = LowerAscii(out);
  const bool toText = outLower.size() >= 3 && outLower.ends_with(u".bt");
  const bool toBinary = outLower.size() >= 2 && outLower.ends_with(u".b");
  if (!toText && !toBinary) {
    std::fprintf(stderr, "celmotion: %s: the output must end in .b or .bt\n", argv[2]);
    return 2;
  }
  // Edit mode: the tree is converted as read, without the shared cache.
  TCelMotion anim(true);
  if (!anim.Load(in)) {
    std::fprintf(stderr, "celmotion: %s\n", anim.LastError().c_str());
    return 1;
  }
  if (anim.DroppedImageReferences() > 0) {
    std::fprintf(stderr, "celmotion: %s: %d key image numbers outside the image table became -1\n", argv[1],
                 anim.DroppedImageReferences());
  }
  const bool ok = toText ? anim.ExportTextFormat(out) : anim.Save(out);
  if (!ok) {
    std::fprintf(stderr, "celmotion: %s\n", anim.LastError().c_str());
    return 1;
  }
  return 0;
}
