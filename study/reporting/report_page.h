// report.html: one page (UTF-8, Spanish) with the study's state, its tables, its
// statistics, its plots and its pictures. The page holds no script and no outside
// resource: only the images beside it, by relative addresses.
#pragma once

#include <string>
#include <vector>

#include "analysis/all_pictures.h"
#include "analysis/analysis.h"
#include "reporting/picture_grid.h"
#include "reporting/plots.h"
#include "reporting/report_baselines.h"

// What the page shows beside the analysis.
struct PageContent {
    std::vector<Plot> plots;
    std::vector<PictureRow> pictures;
    std::vector<std::string> problems;        // records that could not be read
    std::string plots_note;                   // why the plots are missing, if they are
    std::vector<PictureBaselines> baselines;  // none when the report was asked without pictures
    AllPicturesEcdf all_pictures;             // running times over every picture and target
    std::string version;                      // of the program writing the report
};

std::string report_page(const StudyData& data, const Analysis& analysis,
                        const PageContent& content);
