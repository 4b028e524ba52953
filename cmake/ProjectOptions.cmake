# Build settings shared by every target of the project.

if(ENGINE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# engine_warnings(target): warnings are errors in our own code.
function(engine_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# engine_fuzzer(target): a libFuzzer target (built with -DENGINE_FUZZ=ON
# and clang, run by tools/fuzz.sh), checked by the address and
# undefined-behaviour sanitizers; tests/fuzz holds what targets share.
function(engine_fuzzer target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  engine_warnings(${target})
endfunction()

# engine_fuzz_instrumented(target): in a fuzz build, a library that fuzz
# targets link, compiled with the fuzzer's coverage and the sanitizers so
# that its code is explored and checked as well; the fuzz executables carry
# the runtimes. The warnings gate is the gcc build: clang's extra warnings
# do not stop the fuzzer.
function(engine_fuzz_instrumented target)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined -Wno-error)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# engine_module(target): a deliverable shared library (engine, quenlo,
# tavmor). Only what is marked for export is visible.
function(engine_module target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  engine_warnings(${target})
endfunction()

# engine_library(target): a platform layer or one of the makers'
# libraries; its whole interface is exported.
function(engine_library target)
  engine_warnings(${target})
endfunction()

# Environment every test runs in: no display, no sound card.
# intercept_tls_get_addr=0: this compiler's leak checker guesses the bounds
# of a dynamic thread-local block from a header it expects when the block
# starts 16 bytes into a page; the software rasteriser's small block lands
# there now and then, and the checker then reads a made-up range and dies
# at exit. Blocks stay reachable through the thread's vector of them.
set(ENGINE_TEST_ENV
  "SDL_VIDEODRIVER=offscreen"
  "SDL_AUDIODRIVER=dummy"
  "ALSOFT_DRIVERS=null"
  "EGL_PLATFORM=surfaceless"
  "LP_NUM_THREADS=4"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/leaks.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
)

# engine_test(NAME name SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest executable registered as one CTest test. It runs in its
# own scratch folder under the build tree; ENGINE_TEST_GAME_ROOT points at
# the laid-out game root and ENGINE_TEST_BIN at the binaries.
function(engine_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  engine_warnings(${T_NAME})
  set(workdir ${CMAKE_BINARY_DIR}/testrun/${T_NAME})
  file(MAKE_DIRECTORY ${workdir})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${workdir})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "${ENGINE_TEST_ENV};ENGINE_TEST_GAME_ROOT=${ENGINE_GAME_ROOT};ENGINE_TEST_BIN=${CMAKE_BINARY_DIR}/bin;ENGINE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  # Tests that start their own X server run one at a time: two servers
  # starting together can race for a display number.
  if(T_NAME MATCHES "xvfb")
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK xserver)
  endif()
endfunction()

# engine_game_asset(target): a build step that writes binary assets into
# ${ENGINE_GAME_ROOT}; it runs as part of laying out the game root.
function(engine_game_asset target)
  if(TARGET game_root)
    add_dependencies(game_root ${target})
  else()
    set_property(GLOBAL APPEND PROPERTY ENGINE_PENDING_ASSETS ${target})
  endif()
endfunction()

# engine_copy_game_files(outputs folder): every file under folder (which
# stands for the game root) is copied to the same place in the game root,
# except CMakeLists.txt and the descriptions that the tools below make
# files from; the copies' paths go into the variable `outputs`.
function(engine_copy_game_files outputs folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${folder} ${folder}/*)
  list(FILTER files EXCLUDE REGEX "(^|/)CMakeLists.txt$")
  list(FILTER files EXCLUDE REGEX "\\.(model|texture|shape)$")
  set(copied)
  foreach(f IN LISTS files)
    set(out ${ENGINE_GAME_ROOT}/${f})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${folder}/${f} ${out}
      DEPENDS ${folder}/${f} VERBATIM)
    list(APPEND copied ${out})
  endforeach()
  set(${outputs} ${copied} PARENT_SCOPE)
endfunction()

# engine_made_assets(target folder tool from to what): every description
# "<path>.<from>" under folder becomes "<path>.<to>" in the game root, made
# by `tool description output`, as the asset target `target`. Paths are
# relative to folder, which stands for the game root.
function(engine_made_assets target folder tool from to what)
  file(GLOB_RECURSE descriptions CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*.${from})
  set(outputs)
  foreach(d IN LISTS descriptions)
    string(REGEX REPLACE "\\.${from}$" ".${to}" name ${d})
    set(out ${ENGINE_GAME_ROOT}/${name})
    add_custom_command(OUTPUT ${out}
      COMMAND ${tool} ${folder}/${d} ${out}
      DEPENDS ${tool} ${folder}/${d}
      COMMENT "Making ${what} ${name}"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${target} DEPENDS ${outputs})
  engine_game_asset(${target})
endfunction()

# engine_models(target folder): every description "<path>.model" under
# folder becomes the model "<path>.mdl" in the game root (tools/mkmodel;
# the description's form is in tools/mkmodel/model_description.h):
# game/engine/tools/error.model makes engine/tools/error.mdl.
function(engine_models target folder)
  engine_made_assets(${target} ${folder} mkmodel model mdl model)
endfunction()

# engine_textures(target folder): every description "<path>.texture" under
# folder becomes the image "<path>.tga" in the game root (tools/mktexture
# documents the description).
function(engine_textures target folder)
  engine_made_assets(${target} ${folder} mktexture texture tga texture)
endfunction()

# engine_shapes(target folder): every description "<path>.shape" under
# folder (tools/mkphys documents the form) becomes the shape file
# "<path>.phys" in the game root, as the asset target `target`. mkphys reads
# and writes below its working folder: it runs in a staging folder.
function(engine_shapes target folder)
  file(GLOB_RECURSE descriptions CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*.shape)
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/${target}_stage)
  file(MAKE_DIRECTORY ${stage})
  set(outputs)
  foreach(d IN LISTS descriptions)
    string(REGEX REPLACE "\\.shape$" "" name ${d})
    get_filename_component(dir ${name} DIRECTORY)
    set(out ${ENGINE_GAME_ROOT}/${name}.phys)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/${dir} ${ENGINE_GAME_ROOT}/${dir}
      COMMAND ${CMAKE_COMMAND} -E copy ${folder}/${d} ${stage}/${name}.txt
      COMMAND mkphys ${name}.txt ${name}.phys
      COMMAND ${CMAKE_COMMAND} -E copy ${stage}/${name}.phys ${out}
      WORKING_DIRECTORY ${stage}
      DEPENDS mkphys ${folder}/${d}
      COMMENT "Cooking ${name}.phys"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${target} DEPENDS ${outputs})
  engine_game_asset(${target})
endfunction()
