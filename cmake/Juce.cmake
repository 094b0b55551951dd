# JUCE comes from Debian's juce-modules-source. The modules we need are compiled once into
# static libraries (position-independent, hidden visibility) that the plug-ins, tools and tests link.
find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(OBEL_JUCE_IMG REQUIRED IMPORTED_TARGET libpng libjpeg zlib)

set(OBEL_JUCE_DEFINITIONS
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_USE_OGGVORBIS=0
  JUCE_USE_FLAC=0
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_USE_LAME_AUDIO_FORMAT=0
  JUCE_USE_WINDOWS_MEDIA_FORMAT=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_CHECK_MEMORY_LEAKS=0
  JUCE_STRICT_REFCOUNTEDPOINTER=1)

# One library with every module we use. Each JUCE module is a single translation unit, so a
# target that only calls juce_core pulls in nothing of the GUI at link time.
add_library(obel_juce STATIC)
target_link_libraries(obel_juce
  PRIVATE juce::juce_core juce::juce_events juce::juce_data_structures
          juce::juce_audio_basics juce::juce_audio_formats
          juce::juce_graphics juce::juce_gui_basics)
target_compile_definitions(obel_juce PUBLIC ${OBEL_JUCE_DEFINITIONS})
target_include_directories(obel_juce SYSTEM PUBLIC /usr/share/juce/modules)
pkg_check_modules(OBEL_JUCE_GUI_DEPS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
target_link_libraries(obel_juce PUBLIC PkgConfig::OBEL_JUCE_IMG PkgConfig::OBEL_JUCE_GUI_DEPS pthread dl)
# JUCE's ChildProcess closes the descriptor of a child's output twice: its modules are compiled with
# the declaration that gives its FILE a descriptor of its own (platform/JuceProcessPipe.h).
target_sources(obel_juce PRIVATE ${PROJECT_SOURCE_DIR}/platform/JuceProcessPipe.cpp)
target_include_directories(obel_juce PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(obel_juce PRIVATE -include ${PROJECT_SOURCE_DIR}/platform/JuceProcessPipe.h)
