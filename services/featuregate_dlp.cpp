// featuregate_dlp.cpp: the DLP scan settings record in the store (the
// dlp_* tables): reading it whole, replacing it in one transaction, and
// handing it to the programs and to consolectl.
#include "services/featuregate.h"

#include <utility>

#include "services/audit.h"
#include "services/store/store.h"

namespace {

// Takes the flag as uint32_t so SetDLPOnDemandSetting can check its wide flag before narrowing it.
// For example, 257 is rejected here, where a cast to uint8_t first would have turned it into 1.
bool IsSettingsFlag(uint32_t flag) {
  return flag == kDlpAlternativeSettings || flag == kDlpStoredSettings;
}

// Runs `sql` (its one parameter the settings flag) and hands each row to
// `row`, which answers false when the row does not fit the record read so
// far. The service error number, kOk when every row fitted.
template <typename RowFn>
uint32_t ForEachRow(store::Connection* db, const char* sql, uint8_t flag, RowFn&& row) {
  // The statement is prepared on every call. A prepare failure is mapped from the connection's
  // error, and a failure while stepping is mapped from the step's result code.
  store::Stmt stmt(db, sql);
  if (!stmt.ok()) return store::ErrorForDb(db);
  stmt.Bind(1, static_cast<int64_t>(flag));
  int rc;
  // Stops at the first row the callback rejects, so later rows are never seen. The header reports
  // that rejection as error 2.
  while ((rc = stmt.Step()) == store::kRow) {
    if (!row(stmt)) return store::kErrFailed;
  }
  // Any step result other than kRow or kDone ends the loop and is translated through ErrorForCode.
  // A query that returns no rows still ends in kDone and so gives kOk.
  return rc == store::kDone ? store::kOk : store::ErrorForCode(rc);
}

// Elements are numbered from 0 in list order under their parent, and rows
// come ordered by those numbers: each row must be the next element of a
// parent that has been read.
template <typename T>
bool IsNext(const std::vector<T>& list, int64_t itemNo) {
  // Rejects gaps and duplicates alike. With two elements read, only item_no 2 fits: rows 0, 1, 3
  // fail at 3, and rows 0, 1, 1 fail at the second 1.
  return itemNo == static_cast<int64_t>(list.size());
}
template <typename T>
bool IsKnown(const std::vector<T>& list, int64_t index) {
  // Checks that a child row's parent index names an element already read. It is signed so a
  // negative stored number also fails. For example, with two categories read, category_no 2 or -1
  // is rejected.
  return index >= 0 && index < static_cast<int64_t>(list.size());
}

// Shared by scan paths and exclusions, whose tables have the same columns. The flag column is read
// into both, even though the pages use only the path for exclusions.
uint32_t ReadPaths(store::Connection* db, const char* sql, uint8_t flag,
                   std::vector<DlpPathEntry>& paths) {
  // Each row must carry the next item_no, so the vector is rebuilt in the order InsertSettings
  // numbered it.
  return ForEachRow(db, sql, flag, [&](const store::Stmt& s) {
    if (!IsNext(paths, s.Int(0))) return false;
    DlpPathEntry& entry = paths.emplace_back();
    entry.excludeInclude = static_cast<uint8_t>(s.Int(1));
    entry.path = s.Text(2);
    return true;
  });
}

// Reads the record of `flag` into `out` (left at the initial values and
// `stored` false when there is none). The service error number.
uint32_t ReadSettings(store::Connection* db, uint8_t flag, DlpOnDemandSettings& out, bool& stored) {
  // Resets the output first, so a reused record keeps no lists from an earlier read. The reset
  // also makes the no-record case return exactly the initial values.
  out = DlpOnDemandSettings{};
  stored = false;
  // The record's tables are read by several statements: a save by another
  // process between them must not mix two records.
  store::ReadTransaction snapshot(db);
  // Failing to open the snapshot returns before anything else is read, with `out` still at the
  // initial values.
  if (!snapshot.ok()) return store::ErrorForDb(db);

  // If several rows matched, the last one's values would win. Each row sets `stored`, so any row
  // at all marks a record as present.
  uint32_t err = ForEachRow(db,
                            "SELECT scan_type, match_whole_words, match_case, scan_priority "
                            "FROM dlp_settings WHERE settings_flag = ?1",
                            flag, [&](const store::Stmt& s) {
                              out.byScanType = static_cast<uint8_t>(s.Int(0));
                              out.matchWholeWords = static_cast<uint8_t>(s.Int(1));
                              out.matchCase = static_cast<uint8_t>(s.Int(2));
                              out.byScanPriority = static_cast<uint8_t>(s.Int(3));
                              stored = true;
                              return true;
                            });
  // With no settings row, the child tables are not read even if they hold rows for this flag. The
  // call returns kOk with the initial record and `stored` false.
  if (err != store::kOk || !stored) return err;

  // The ORDER BY is what lets IsNext accept the rows. Without it, a valid record could arrive out
  // of order and be rejected.
  err = ReadPaths(db,
                  "SELECT item_no, exclude_include, path FROM dlp_scan_paths "
                  "WHERE settings_flag = ?1 ORDER BY item_no",
                  flag, out.scanPaths);
  if (err != store::kOk) return err;
  err = ReadPaths(db,
                  "SELECT item_no, exclude_include, path FROM dlp_exclusions "
                  "WHERE settings_flag = ?1 ORDER BY item_no",
                  flag, out.exclusions);
  if (err != store::kOk) return err;

  // File categories must be read before their texts, because the texts query checks each
  // category_no against the categories already read.
  err = ForEachRow(db,
                   "SELECT item_no, category_id, name, status FROM dlp_file_categories "
                   "WHERE settings_flag = ?1 ORDER BY item_no",
                   flag, [&](const store::Stmt& s) {
                     if (!IsNext(out.fileTypes, s.Int(0))) return false;
                     DlpFileCategory& category = out.fileTypes.emplace_back();
                     category.id = static_cast<uint32_t>(s.Int(1));
                     category.name = s.Text(2);
                     category.status = static_cast<uint8_t>(s.Int(3));
                     return true;
                   });
  if (err != store::kOk) return err;
  // Rows are ordered by category and then by item, so each category's texts arrive as one numbered
  // run. For example, rows (0,0), (0,1), (1,0) fill two lists, while (1,1) without (1,0) fails.
  err = ForEachRow(db,
                   "SELECT category_no, item_no, item_text FROM dlp_file_category_texts "
                   "WHERE settings_flag = ?1 ORDER BY category_no, item_no",
                   flag, [&](const store::Stmt& s) {
                     if (!IsKnown(out.fileTypes, s.Int(0))) return false;
                     // Indexing with the stored number is in range only because IsKnown accepted
                     // it on the line before.
                     std::vector<std::string>& texts = out.fileTypes[s.Int(0)].texts;
                     if (!IsNext(texts, s.Int(1))) return false;
                     texts.push_back(s.Text(2));
                     return true;
                   });
  if (err != store::kOk) return err;

  // Categories, then subcategories, then countries: each level is read only after its parent
  // level, so the IsKnown checks have parents to find.
  err = ForEachRow(db,
                   "SELECT item_no, category_id, name, status FROM dlp_conf_categories "
                   "WHERE settings_flag = ?1 ORDER BY item_no",
                   flag, [&](const store::Stmt& s) {
                     if (!IsNext(out.confData, s.Int(0))) return false;
                     DlpConfCategory& category = out.confData.emplace_back();
                     category.id = static_cast<uint32_t>(s.Int(1));
                     category.name = s.Text(2);
                     category.status = static_cast<uint8_t>(s.Int(3));
                     return true;
                   });
  if (err != store::kOk) return err;
  // A subcategory row whose category_no names no category read so far rejects the whole record.
  err = ForEachRow(
      db,
      "SELECT category_no, item_no, subcategory_id, name, status FROM dlp_conf_subcategories "
      "WHERE settings_flag = ?1 ORDER BY category_no, item_no",
      flag, [&](const store::Stmt& s) {
        if (!IsKnown(out.confData, s.Int(0))) return false;
        std::vector<DlpConfSubCategory>& subs = out.confData[s.Int(0)].subCategories;
        if (!IsNext(subs, s.Int(1))) return false;
        DlpConfSubCategory& sub = subs.emplace_back();
        sub.id = static_cast<uint32_t>(s.Int(2));
        sub.name = s.Text(3);
        sub.status = static_cast<uint8_t>(s.Int(4));
        return true;
      });
  if (err != store::kOk) return err;
  // Countries are checked at two levels. The category must exist, then the subcategory within that
  // category, then the item_no must be next in that subcategory's list.
  err = ForEachRow(db,
                   "SELECT category_no, subcategory_no, item_no, country_id, name, second_text, "
                   "status FROM dlp_countries WHERE settings_flag = ?1 "
                   "ORDER BY category_no, subcategory_no, item_no",
                   flag, [&](const store::Stmt& s) {
                     if (!IsKnown(out.confData, s.Int(0))) return false;
                     auto& subs = out.confData[s.Int(0)].subCategories;
                     if (!IsKnown(subs, s.Int(1))) return false;
                     std::vector<DlpCountry>& countries = subs[s.Int(1)].countries;
                     if (!IsNext(countries, s.Int(2))) return false;
                     DlpCountry& country = countries.emplace_back();
                     country.id = static_cast<uint32_t>(s.Int(3));
                     country.name = s.Text(4);
                     country.secondText = s.Text(5);
                     country.status = static_cast<uint8_t>(s.Int(6));
                     return true;
                   });
  if (err != store::kOk) return err;

  // The last table's result is the function's result, so kOk here means every table fitted.
  return ForEachRow(db,
                    "SELECT item_no, dictionary_id, name, words, word_count, status "
                    "FROM dlp_dictionaries WHERE settings_flag = ?1 ORDER BY item_no",
                    flag, [&](const store::Stmt& s) {
                      if (!IsNext(out.userDictionaries, s.Int(0))) return false;
                      DlpDictionary& dictionary = out.userDictionaries.emplace_back();
                      dictionary.id = static_cast<uint32_t>(s.Int(1));
                      dictionary.name = s.Text(2);
                      dictionary.words = s.Text(3);
                      dictionary.wordCount = static_cast<uint32_t>(s.Int(4));
                      dictionary.status = static_cast<uint8_t>(s.Int(5));
                      return true;
                    });
}

// One prepared INSERT run once per element. Its first parameter is the
// settings flag; Run() binds the rest in order and reports the result code.
class Inserter {
 public:
  // The statement is prepared once and reused for every element of its table. The flag is fixed
  // for all of its runs.
  Inserter(store::Connection* db, const char* sql, uint8_t flag) : stmt_(db, sql), flag_(flag) {}

  template <typename... Values>
  int Run(const Values&... values) {
    // The reset lets the same prepared statement run again for the next element before its
    // parameters are bound anew.
    stmt_.Reset();
    stmt_.Bind(1, static_cast<int64_t>(flag_));
    // Parameter 1 is always the flag, so the caller's values fill parameters 2 onward. The comma
    // fold binds them left to right in argument order.
    int index = 2;
    (BindOne(index++, values), ...);
    return stmt_.Step();
  }

 private:
  // Only these two overloads exist, which is why callers wrap every number as int64_t before
  // passing it.
  void BindOne(int index, int64_t value) { stmt_.Bind(index, value); }
  void BindOne(int index, const std::string& text) { stmt_.Bind(index, std::string_view(text)); }

  store::Stmt stmt_;
  uint8_t flag_;
};

// Writes `settings` under `flag`, which has no rows. The first failing
// statement's result code, store::kDone when every row was written.
int InsertSettings(store::Connection* db, uint8_t flag, const DlpOnDemandSettings& settings) {
  using I = int64_t;
  // Writes the single settings row first, then each list in its own table.
  int rc = Inserter(db,
                    "INSERT INTO dlp_settings (settings_flag, scan_type, match_whole_words, "
                    "match_case, scan_priority, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                    flag)
               .Run(I{settings.byScanType}, I{settings.matchWholeWords}, I{settings.matchCase},
                    I{settings.byScanPriority}, store::Now());
  if (rc != store::kDone) return rc;

  // Both path lists share one insert pattern and differ only in the table they write to.
  const std::pair<const char*, const std::vector<DlpPathEntry>*> pathLists[] = {
      {"INSERT INTO dlp_scan_paths (settings_flag, item_no, exclude_include, path) "
       "VALUES (?1, ?2, ?3, ?4)",
       &settings.scanPaths},
      {"INSERT INTO dlp_exclusions (settings_flag, item_no, exclude_include, path) "
       "VALUES (?1, ?2, ?3, ?4)",
       &settings.exclusions},
  };
  for (const auto& [sql, paths] : pathLists) {
    Inserter insert(db, sql, flag);
    for (size_t i = 0; i < paths->size(); ++i) {
      const DlpPathEntry& entry = (*paths)[i];
      // The loop index becomes item_no, so a later read restores this order. It is written I(i)
      // and not I{i} because braces would reject the narrowing from size_t.
      if ((rc = insert.Run(I(i), I{entry.excludeInclude}, entry.path)) != store::kDone) return rc;
    }
  }

  // Both inserters are prepared before the loop, even when fileTypes is empty, so each statement
  // is prepared once rather than once per category.
  Inserter fileCategory(db,
                        "INSERT INTO dlp_file_categories (settings_flag, item_no, category_id, "
                        "name, status) VALUES (?1, ?2, ?3, ?4, ?5)",
                        flag);
  Inserter fileText(db,
                    "INSERT INTO dlp_file_category_texts (settings_flag, category_no, item_no, "
                    "item_text) VALUES (?1, ?2, ?3, ?4)",
                    flag);
  for (size_t c = 0; c < settings.fileTypes.size(); ++c) {
    const DlpFileCategory& category = settings.fileTypes[c];
    // The category's own row is written before its texts, matching the parent-first order that
    // ReadSettings checks.
    rc = fileCategory.Run(I(c), I{category.id}, category.name, I{category.status});
    if (rc != store::kDone) return rc;
    for (size_t t = 0; t < category.texts.size(); ++t) {
      // category_no is the category's position c in the list, not its id. Readers therefore look
      // the parent up by index.
      if ((rc = fileText.Run(I(c), I(t), category.texts[t])) != store::kDone) return rc;
    }
  }

  Inserter confCategory(db,
                        "INSERT INTO dlp_conf_categories (settings_flag, item_no, category_id, "
                        "name, status) VALUES (?1, ?2, ?3, ?4, ?5)",
                        flag);
  Inserter confSub(db,
                   "INSERT INTO dlp_conf_subcategories (settings_flag, category_no, item_no, "
                   "subcategory_id, name, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                   flag);
  Inserter country(db,
                   "INSERT INTO dlp_countries (settings_flag, category_no, subcategory_no, "
                   "item_no, country_id, name, second_text, status) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                   flag);
  // Every country row carries all three positions (category, subcategory, item), which is the key
  // ReadSettings rebuilds the nesting from.
  for (size_t c = 0; c < settings.confData.size(); ++c) {
    const DlpConfCategory& category = settings.confData[c];
    rc = confCategory.Run(I(c), I{category.id}, category.name, I{category.status});
    if (rc != store::kDone) return rc;
    for (size_t s = 0; s < category.subCategories.size(); ++s) {
      const DlpConfSubCategory& sub = category.subCategories[s];
      rc = confSub.Run(I(c), I(s), I{sub.id}, sub.name, I{sub.status});
      if (rc != store::kDone) return rc;
      for (size_t n = 0; n < sub.countries.size(); ++n) {
        const DlpCountry& entry = sub.countries[n];
        rc = country.Run(I(c), I(s), I(n), I{entry.id}, entry.name, entry.secondText,
                         I{entry.status});
        if (rc != store::kDone) return rc;
      }
    }
  }

  // Dictionaries go last, in list order, with the word text and its count stored as given. Nothing
  // here checks that the two agree.
  Inserter dictionary(db,
                      "INSERT INTO dlp_dictionaries (settings_flag, item_no, dictionary_id, name, "
                      "words, word_count, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                      flag);
  for (size_t d = 0; d < settings.userDictionaries.size(); ++d) {
    const DlpDictionary& entry = settings.userDictionaries[d];
    rc = dictionary.Run(I(d), I{entry.id}, entry.name, entry.words, I{entry.wordCount},
                        I{entry.status});
    if (rc != store::kDone) return rc;
  }
  // kDone, not kOk, is this function's success value; ReplaceSettings translates it.
  return store::kDone;
}

// Inside `tx`: replaces the settings of `flag` and writes the audit row.
uint32_t ReplaceSettings(store::Connection* db, store::Transaction& tx, audit::Change& change,
                         uint8_t flag, const DlpOnDemandSettings& settings) {
  // Children first, so the replacement does not depend on cascading deletes.
  constexpr const char* kDeletes[] = {
      "DELETE FROM dlp_countries WHERE settings_flag = ?1",
      "DELETE FROM dlp_conf_subcategories WHERE settings_flag = ?1",
      "DELETE FROM dlp_conf_categories WHERE settings_flag = ?1",
      "DELETE FROM dlp_file_category_texts WHERE settings_flag = ?1",
      "DELETE FROM dlp_file_categories WHERE settings_flag = ?1",
      "DELETE FROM dlp_scan_paths WHERE settings_flag = ?1",
      "DELETE FROM dlp_exclusions WHERE settings_flag = ?1",
      "DELETE FROM dlp_dictionaries WHERE settings_flag = ?1",
      "DELETE FROM dlp_settings WHERE settings_flag = ?1",
  };
  // Each delete is prepared, bound to the flag and stepped once. The first failure returns before
  // anything is inserted.
  for (const char* sql : kDeletes) {
    store::Stmt stmt(db, sql);
    if (!stmt.ok()) return store::ErrorForDb(db);
    // Bind returns the statement here, so binding and stepping chain in one expression.
    const int rc = stmt.Bind(1, static_cast<int64_t>(flag)).Step();
    if (rc != store::kDone) return store::ErrorForCode(rc);
  }
  // Inserts only after every delete succeeded, so the flag has no rows left, as InsertSettings
  // requires.
  const int rc = InsertSettings(db, flag, settings);
  if (rc != store::kDone) return store::ErrorForCode(rc);
  // The audit row is written in the same transaction as the settings. A failed audit write returns
  // before Commit, so the new settings are not committed.
  if (const uint32_t e = change.Write(db)) return e;
  // Commit is the last step. Every earlier return leaves `tx` uncommitted.
  if (!tx.Commit()) return store::ErrorForDb(db);
  return store::kOk;
}

// What the audit trail keeps of DLP settings: the flags, the paths, and the
// enabled file types, data kinds and dictionaries by name.
void Describe(const DlpOnDemandSettings& s, audit::Fields& fields) {
  // Only the path texts are kept; the flag of each path entry is not recorded.
  auto paths = [](const std::vector<DlpPathEntry>& list) {
    std::vector<std::string> out;
    for (const DlpPathEntry& p : list) out.push_back(p.path);
    return out;
  };
  // Any nonzero status counts as enabled here, not only kDlpSelected. The lambda works on file
  // types, data kinds and dictionaries because each has `status` and `name`. Subcategories and
  // countries are not recorded.
  auto enabled = [](const auto& list) {
    std::vector<std::string> out;
    for (const auto& item : list)
      if (item.status) out.push_back(item.name);
    return out;
  };
  // The same fields are filled for the before and after state, so the two can be compared field by
  // field.
  fields.Add("scan_type", int64_t{s.byScanType})
      .Add("scan_priority", int64_t{s.byScanPriority})
      .Add("match_whole_words", int64_t{s.matchWholeWords})
      .Add("match_case", int64_t{s.matchCase})
      .Add("scan_paths", paths(s.scanPaths))
      .Add("exclusions", paths(s.exclusions))
      .Add("file_types", enabled(s.fileTypes))
      .Add("confidential_data", enabled(s.confData))
      .Add("dictionaries", enabled(s.userDictionaries));
}

// Replaces the record of `flag` in one transaction (a savepoint inside a
// caller's), with its audit row. The service error number.
uint32_t WriteSettings(store::Connection* db, uint8_t flag, const DlpOnDemandSettings& settings) {
  // The change is named after the program call, even when consolectl's import reaches here through
  // PutDlpSettings.
  audit::Change change("SetDLPOnDemandSetting");
  change.targets.Add("settings_flag", int64_t{flag});
  // The lambda is called at once, and Result receives its error number.
  return change.Result([&]() -> uint32_t {
    store::Transaction tx(db);
    if (!tx.ok()) return store::ErrorForDb(db);
    // The old record is read inside the write transaction, so the before state is the one actually
    // replaced.
    DlpOnDemandSettings old;
    bool stored = false;
    // Damaged stored lists are replaced as before; the trail says so.
    if (const uint32_t e = ReadSettings(db, flag, old, stored); e == store::kErrFailed)
      change.before.Add("unreadable", int64_t{1});
    else if (e)
      return e;
    else if (stored)
      Describe(old, change.before);
    // The after state describes the record being written, whatever the before state turned out to
    // be.
    Describe(settings, change.after);
    return ReplaceSettings(db, tx, change, flag, settings);
  }());
}

}  // namespace

namespace featuregate {

// The flag is checked before the database is looked up, so a bad flag gives error 2 even when the
// store is down.
bool PutDlpSettings(uint8_t flag, const DlpOnDemandSettings& settings, uint32_t* error) {
  uint32_t ignored = 0;
  // A null `error` is redirected to a local, so every later SetError call has a target.
  if (!error) error = &ignored;
  // The error is cleared first, so a caller's earlier value never survives a successful call.
  service::SetError(error, store::kOk);
  if (!IsSettingsFlag(flag)) return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  service::SetError(error, WriteSettings(db, flag, settings));
  // Success is judged by the final error number alone.
  return *error == store::kOk;
}

// A null `error` or `stored` is allowed. Both are optional outputs.
bool GetDlpSettings(uint8_t flag, DlpOnDemandSettings& settings, uint32_t* error, bool* stored) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  bool found = false;
  // `stored` is cleared before any check, so each failing path reports false.
  if (stored) *stored = false;
  if (!IsSettingsFlag(flag)) return service::SetError(error, store::kErrFailed);
  store::Connection* db = store::Db();
  if (!db) return service::SetError(error, store::kErrUnreachable);
  service::SetError(error, ReadSettings(db, flag, settings, found));
  if (*error != store::kOk) {
    // On failure the caller gets the initial record, not a half-read one. The reset happens after
    // ReadSettings, which may have filled some lists before a row failed.
    settings = DlpOnDemandSettings{};
    return false;
  }
  // `found` is copied out only on success; on failure `stored` keeps the false set earlier.
  if (stored) *stored = found;
  return true;
}

}  // namespace featuregate

// `flag` is not checked here. GetDlpSettings rejects values other than 0 and 1.
bool GetDLPOnDemandSetting(DlpOnDemandSettings** settings, uint8_t flag, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  // A null output pointer is the only failure that cannot set *settings to null, since there is
  // nothing to write to.
  if (!settings) return service::SetError(error, store::kErrFailed);
  *settings = nullptr;
  // The record stays owned by the unique_ptr until the read succeeds, so a failed read frees it
  // and leaves *settings null.
  auto record = std::make_unique<DlpOnDemandSettings>();
  if (!featuregate::GetDlpSettings(flag, *record, error)) return false;
  *settings = record.release();
  return true;
}

bool SetDLPOnDemandSetting(const DlpOnDemandSettings* settings, uint32_t flag, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  service::SetError(error, store::kOk);
  // Both checks run on the full uint32_t flag before the cast below, so the narrowing cannot turn
  // a bad flag into a valid one.
  if (!settings || !IsSettingsFlag(flag)) return service::SetError(error, store::kErrFailed);
  return featuregate::PutDlpSettings(static_cast<uint8_t>(flag), *settings, error);
}

// A null pointer returns false without touching anything.
bool FreeDLPOnDemandSetting(DlpOnDemandSettings* settings) {
  if (!settings) return false;
  // Plain delete matches the make_unique in GetDLPOnDemandSetting, which allocated the record.
  delete settings;
  return true;
}
