// The names of the files a run writes into its working directory, besides the numbered
// snapshots: as the engine writes them, the studies' replay writes them again and the
// window reads them. The saved states and the results' record are named in
// output_files.h.
#pragma once

inline constexpr char kLogName[] = "logfile.txt";
inline constexpr char kPageName[] = "vista.htm";
inline constexpr char kReferencePictureName[] = "torig.jpg";
inline constexpr char kErrorPlotName[] = "error.jpg";
inline constexpr char kBestJpegName[] = "best.jpg";
inline constexpr char kBestTiffName[] = "best.tif";
