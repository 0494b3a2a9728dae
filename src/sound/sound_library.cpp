/*
 * Loads the sound module at the first call and gives every caller the same pointer, null when
 * loading failed.
 */
#include "sound/sound_library.h"

#include "shell/assets.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>

#include <cstdio>

const SoundLibrary *sound_library()
{
    // A failure is kept too: later calls return null without trying again.
    static const SoundLibrary *const library = []() -> const SoundLibrary * {
        // Beside the program, by its path: no search path can lead elsewhere.
        const QByteArray beside = QFile::encodeName(folder_of(QCoreApplication::applicationFilePath())
                                                    + QString::fromLatin1(sound_module_file));
        // With RTLD_NOW an unresolved function fails here, not when first called.
        void *module = dlopen(beside.constData(), RTLD_NOW | RTLD_LOCAL);
        const auto entry =
            module ? reinterpret_cast<decltype(&tonavelle_sound_library)>(dlsym(module, "tonavelle_sound_library"))
                   : nullptr;
        // Without a module dlsym is skipped, so dlerror still holds dlopen's message.
        if (!entry) {
            std::fprintf(stderr, "tonavelle: no sound: %s\n", dlerror());
            return nullptr;
        }
        return entry();
    }();
    return library;
}
