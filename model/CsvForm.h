#pragma once

// How a sample's time stamp is written in a CSV file.
enum class StampForm
{
    Desktop, // the locale's general date, to the second, without a zone
    Iso,     // ISO 8601 to the millisecond with the local zone's offset, in every locale
};

// What a CSV file of samples looks like besides its locale. The default is the file as it
// has always been: desktop stamps and no header row.
struct CsvForm
{
    StampForm stamps = StampForm::Desktop;
    bool header = false; // one line naming the columns before the first sample
    bool operator==(const CsvForm &) const = default;
};
