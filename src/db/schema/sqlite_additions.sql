-- Tables and indexes of this system's own, added after the first version, SQLite form. Every
-- statement creates only what is not there yet: edi create-db runs this file after the tables of
-- the first version, and edi upgrade-db runs it on an existing database.

-- The story of every run and resend, one row per event, written by the machine that ran it, so
-- that every machine of a site reads it: what the operational log of that machine holds, with the
-- machine, its process and the operator. logged_at is the writer's local time with its offset
-- from UTC (yyyy-mm-ddThh:mm:ss.mmm+09:00); branch is the history row (枝番) an event is about,
-- where one is; code is empty for an event without one.
CREATE TABLE IF NOT EXISTS edi_run_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  serial INTEGER NOT NULL,
  branch INTEGER,
  logged_at TEXT NOT NULL,
  machine TEXT NOT NULL,
  process_id INTEGER,
  process_start TEXT,
  operator_code TEXT,
  center TEXT,
  event TEXT NOT NULL,
  code TEXT,
  reason TEXT
);
-- A run's events, in the order written.
CREATE INDEX IF NOT EXISTS edi_run_events_serial ON edi_run_events (serial, id);
-- The newest start of a center's run or resend (who holds the center).
CREATE INDEX IF NOT EXISTS edi_run_events_center ON edi_run_events (center, id);

-- The listings of past runs: newest first by center, the failed ones, by start day; and the rows
-- still open (runs whose process is gone).
CREATE INDEX IF NOT EXISTS fl1102_runs_by_center ON FL1102処理履歴ファイル (センターコード, 通番) WHERE 枝番 = 0;
CREATE INDEX IF NOT EXISTS fl1102_failed_runs ON FL1102処理履歴ファイル (通番)
  WHERE 枝番 = 0 AND (終了コード IS NULL OR 終了コード <> '0000');
CREATE INDEX IF NOT EXISTS fl1102_runs_by_day ON FL1102処理履歴ファイル (処理開始日付, 通番) WHERE 枝番 = 0;
CREATE INDEX IF NOT EXISTS fl1102_open_rows ON FL1102処理履歴ファイル (通番) WHERE 終了コード IS NULL;
