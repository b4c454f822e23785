# Shared strict settings. Every target of ours links tamora_common_config.
add_library(tamora_common_config INTERFACE)
target_compile_features(tamora_common_config INTERFACE cxx_std_20)
# Designated initializers that name only the changed fields are the copyWith idiom here.
target_compile_options(tamora_common_config INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(TAMORA_WERROR)
  target_compile_options(tamora_common_config INTERFACE -Werror)
endif()
target_compile_definitions(tamora_common_config INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_USE_QSTRINGBUILDER
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS)

if(TAMORA_SANITIZE)
  # Applied globally so that every object (ours and header-only code) is instrumented alike.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
