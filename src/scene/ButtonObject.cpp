/*
 * Makes a message object whose window is a new TButtonLib, and keeps a typed pointer to that
 * window, which the base owns.
 */
#include "scene/ButtonObject.h"

#include <memory>

namespace kel {

TKelButtonObject::TKelButtonObject(std::u16string name, TKelObjectDataType type, TImageFileReader reader,
                                   const TMessageEnvironment* env)
    : TKelMessageObject(std::move(name), type, std::make_unique<TButtonLib>(std::move(reader), env)),
      FButton(static_cast<TButtonLib*>(FWindow.get())) {}

}  // namespace kel
