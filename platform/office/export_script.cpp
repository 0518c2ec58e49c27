/*
 * Holds the shell script that office_to_pdf writes to disk and runs. The script removes any old
 * output, picks a LibreOffice filter by kind, and converts with no window using a profile kept in
 * the PDF's folder. It then moves the first produced PDF onto the output path, and exits nonzero
 * with a message on stderr when no PDF appears.
 */
#include "platform/office/office_export.hpp"

namespace platform::office {

namespace {

// The profile path is percent-encoded for %, space, # and ? so that it forms a valid file URL for
// -env:UserInstallation. The loop takes only the first *.pdf, and an unmatched glob stays literal,
// fails -f and moves nothing.
constexpr std::string_view kScript = R"SH(#!/bin/sh
# Exports one Word or Excel file to PDF with LibreOffice, without a window.
# Arguments: the input file, the PDF to write, the kind (word or excel).
set -eu
InputPath=$1
OutputPath=$2
Kind=$3

if [ -e "$OutputPath" ] || [ -L "$OutputPath" ]; then
  rm -rf -- "$OutputPath"
fi

case "$Kind" in
  word) filter=pdf:writer_pdf_Export ;;
  excel) filter=pdf:calc_pdf_Export ;;
  *) echo "Unsupported Office kind: $Kind" >&2; exit 1 ;;
esac

# Everything LibreOffice writes stays in the folder of the PDF (the collection's own temporary
# folder): its profile, so a LibreOffice the user has open is not disturbed, and its output.
work=$(dirname -- "$OutputPath")
profile_url="file://$(printf '%s' "$work/lo-profile" | sed -e 's/%/%25/g' -e 's/ /%20/g' -e 's/#/%23/g' -e 's/?/%3F/g')"
outdir=$(mktemp -d "$work/lo-out.XXXXXX")

soffice --headless --invisible --norestore --nologo --nolockcheck --nodefault \
  "-env:UserInstallation=$profile_url" --convert-to "$filter" --outdir "$outdir" "$InputPath" </dev/null

for produced in "$outdir"/*.pdf; do
  if [ -f "$produced" ]; then
    mv -f -- "$produced" "$OutputPath"
  fi
  break
done
rm -rf -- "$outdir"

if [ ! -e "$OutputPath" ]; then
  echo "Office did not create PDF: $OutputPath" >&2
  exit 1
fi
)SH";

}  // namespace

// The view points at static storage and stays valid for the whole program.
std::string_view export_script() { return kScript; }

}  // namespace platform::office
