// schema_features.cpp: the tables of feature settings records (DLP scan).
#include "services/store/schema.h"

namespace store {

// The DLP scan settings, one record per settings flag (1 the stored
// settings, 0 the alternative settings), normalised: dlp_settings holds the
// record's own fields, and each list kind has its table, its elements
// numbered from 0 in list order (item_no) under their parent's numbers, so a
// record reads back in exactly the order it was saved. A save replaces all
// rows of its flag; the foreign keys keep no element without its parent.
//   dlp_scan_paths, dlp_exclusions: the two path lists.
//   dlp_file_categories, dlp_file_category_texts: file types and their texts.
//   dlp_conf_categories > dlp_conf_subcategories > dlp_countries: the
//     confidential data, three levels deep.
//   dlp_dictionaries: the user dictionaries with their words.
const char* const kFeaturesSchema = R"sql(
CREATE TABLE dlp_settings (
  settings_flag      INTEGER PRIMARY KEY CHECK (settings_flag IN (0, 1)),
  scan_type          INTEGER NOT NULL,
  match_whole_words  INTEGER NOT NULL,
  match_case         INTEGER NOT NULL,
  scan_priority      INTEGER NOT NULL,
  updated_at         INTEGER NOT NULL
);
CREATE TABLE dlp_scan_paths (
  settings_flag    INTEGER NOT NULL REFERENCES dlp_settings (settings_flag) ON DELETE CASCADE,
  item_no          INTEGER NOT NULL,
  exclude_include  INTEGER NOT NULL,
  path             TEXT    NOT NULL,
  PRIMARY KEY (settings_flag, item_no)
);
CREATE TABLE dlp_exclusions (
  settings_flag    INTEGER NOT NULL REFERENCES dlp_settings (settings_flag) ON DELETE CASCADE,
  item_no          INTEGER NOT NULL,
  exclude_include  INTEGER NOT NULL,
  path             TEXT    NOT NULL,
  PRIMARY KEY (settings_flag, item_no)
);
CREATE TABLE dlp_file_categories (
  settings_flag    INTEGER NOT NULL REFERENCES dlp_settings (settings_flag) ON DELETE CASCADE,
  item_no          INTEGER NOT NULL,
  category_id      INTEGER NOT NULL,
  name             TEXT    NOT NULL,
  status           INTEGER NOT NULL,
  PRIMARY KEY (settings_flag, item_no)
);
CREATE TABLE dlp_file_category_texts (
  settings_flag    INTEGER NOT NULL,
  category_no      INTEGER NOT NULL,
  item_no          INTEGER NOT NULL,
  item_text        TEXT    NOT NULL,
  PRIMARY KEY (settings_flag, category_no, item_no),
  FOREIGN KEY (settings_flag, category_no)
    REFERENCES dlp_file_categories (settings_flag, item_no) ON DELETE CASCADE
);
CREATE TABLE dlp_conf_categories (
  settings_flag    INTEGER NOT NULL REFERENCES dlp_settings (settings_flag) ON DELETE CASCADE,
  item_no          INTEGER NOT NULL,
  category_id      INTEGER NOT NULL,
  name             TEXT    NOT NULL,
  status           INTEGER NOT NULL,
  PRIMARY KEY (settings_flag, item_no)
);
CREATE TABLE dlp_conf_subcategories (
  settings_flag    INTEGER NOT NULL,
  category_no      INTEGER NOT NULL,
  item_no          INTEGER NOT NULL,
  subcategory_id   INTEGER NOT NULL,
  name             TEXT    NOT NULL,
  status           INTEGER NOT NULL,
  PRIMARY KEY (settings_flag, category_no, item_no),
  FOREIGN KEY (settings_flag, category_no)
    REFERENCES dlp_conf_categories (settings_flag, item_no) ON DELETE CASCADE
);
CREATE TABLE dlp_countries (
  settings_flag    INTEGER NOT NULL,
  category_no      INTEGER NOT NULL,
  subcategory_no   INTEGER NOT NULL,
  item_no          INTEGER NOT NULL,
  country_id       INTEGER NOT NULL,
  name             TEXT    NOT NULL,
  second_text      TEXT    NOT NULL,
  status           INTEGER NOT NULL,
  PRIMARY KEY (settings_flag, category_no, subcategory_no, item_no),
  FOREIGN KEY (settings_flag, category_no, subcategory_no)
    REFERENCES dlp_conf_subcategories (settings_flag, category_no, item_no) ON DELETE CASCADE
);
CREATE TABLE dlp_dictionaries (
  settings_flag    INTEGER NOT NULL REFERENCES dlp_settings (settings_flag) ON DELETE CASCADE,
  item_no          INTEGER NOT NULL,
  dictionary_id    INTEGER NOT NULL,
  name             TEXT    NOT NULL,
  words            TEXT    NOT NULL,
  word_count       INTEGER NOT NULL,
  status           INTEGER NOT NULL,
  PRIMARY KEY (settings_flag, item_no)
);
)sql";

}  // namespace store
