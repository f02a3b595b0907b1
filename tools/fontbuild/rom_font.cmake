# ktr_add_rom_font(TARGET): generates the adapter's built-in 8x8 and 8x16 fonts from
# Debian's public-domain VGA console fonts (package console-setup-linux) and adds them
# to TARGET. Uni2 first, FullGreek filling its gaps; FullGreek also has the double-line
# box pieces that Uni2 draws single.
set(KTR_CONSOLE_FONTS "/usr/share/consolefonts" CACHE PATH "Directory of the *-VGA8/16.psf.gz console fonts")

function(ktr_add_rom_font target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/consolefonts)
  set(psfs)
  foreach(name Uni2-VGA8 FullGreek-VGA8 Uni2-VGA16 FullGreek-VGA16)
    set(gz ${KTR_CONSOLE_FONTS}/${name}.psf.gz)
    if(NOT EXISTS ${gz})
      message(FATAL_ERROR "The built-in VGA font is made from ${gz}, which is missing. "
                          "Install the Debian package console-setup-linux (bash scripts/setup.sh) "
                          "or set KTR_CONSOLE_FONTS to a directory that holds it.")
    endif()
    set(psf_${name} ${dir}/${name}.psf)
    add_custom_command(OUTPUT ${psf_${name}}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND sh -c "gzip -dc '${gz}' > '${psf_${name}}'"
        DEPENDS ${gz} VERBATIM)
    list(APPEND psfs ${psf_${name}})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/rom_font.cpp)
  add_custom_command(OUTPUT ${out}
      COMMAND ktr_fontbuild rom ${out}
          --8 ${psf_Uni2-VGA8} ${psf_FullGreek-VGA8}
          --16 ${psf_Uni2-VGA16} ${psf_FullGreek-VGA16}
          --8-boxes ${psf_FullGreek-VGA8}
          --16-boxes ${psf_FullGreek-VGA16}
      DEPENDS ktr_fontbuild ${psfs} VERBATIM
      COMMENT "Building the built-in VGA fonts")
  target_sources(${target} PRIVATE ${out})
endfunction()
