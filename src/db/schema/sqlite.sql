-- Tables of the EDI sending tool, SQLite form.
-- Names with ASCII letters are written unquoted, so that PostgreSQL folds them the same way in the
-- table definitions and in every statement; names beginning with a digit must be quoted.
-- Code-like keys are TEXT so that trailing spaces are kept as stored.

CREATE TABLE FL1903EDI制御マスタ (
  センターコード TEXT NOT NULL PRIMARY KEY,
  センター名 TEXT,
  送受信方式 TEXT,
  相手先種別 TEXT,
  送受信データ形式 TEXT,
  QTX送信ファイルパス TEXT,
  QTX送信相手先番号 INTEGER,
  QTX送信ファイル番号 INTEGER,
  相手先メールアドレス TEXT
);

CREATE TABLE FL1102処理履歴ファイル (
  通番 INTEGER NOT NULL,
  枝番 INTEGER NOT NULL,
  送受信種別 TEXT,
  相手先種別 TEXT,
  処理種別 TEXT,
  処理開始日付 TEXT,
  処理開始時刻 TEXT,
  センターコード TEXT,
  処理終了日付 TEXT,
  処理終了時刻 TEXT,
  相手先企業コード TEXT,
  BPID TEXT,
  取引情報区分 TEXT,
  最終シーケンス番号 INTEGER,
  入力レコード数 INTEGER,
  入力ファイルサイズ INTEGER,
  出力レコード数 INTEGER,
  出力ファイルサイズ INTEGER,
  格納モード TEXT,
  終了コード TEXT,
  詳細コード TEXT,
  ファイル名 TEXT,
  PRIMARY KEY (通番, 枝番)
);

CREATE TABLE 区分マスタ (
  区分 TEXT NOT NULL,
  区分ｺｰﾄﾞ TEXT NOT NULL,
  区分名称 TEXT,
  PRIMARY KEY (区分, 区分ｺｰﾄﾞ)
);

CREATE TABLE FL1915センタ利用企業マスタ (
  センターコード TEXT NOT NULL,
  相手先企業コード TEXT NOT NULL,
  PRIMARY KEY (センターコード, 相手先企業コード)
);

CREATE TABLE FL1914利用情報区分マスタ (
  相手先企業コード TEXT NOT NULL,
  送受信種別 TEXT NOT NULL,
  情報区分コード TEXT NOT NULL,
  PRIMARY KEY (相手先企業コード, 送受信種別, 情報区分コード)
);

CREATE TABLE FL1916メッセージグループ情報マスタ (
  相手先コード TEXT NOT NULL,
  自社コード TEXT NOT NULL,
  情報区分 TEXT NOT NULL,
  BPID TEXT,
  運用モード TEXT,
  発信VANコード TEXT,
  発信センターコード TEXT,
  発信者コード TEXT,
  受信VANコード TEXT,
  受信センターコード TEXT,
  受信者コード TEXT,
  交換参照番号 TEXT,
  シンタックスIDバージョン TEXT,
  格納モード TEXT,
  "8ビット文字コード" TEXT,
  "16ビット文字コード" TEXT,
  短縮表示 TEXT,
  発信VANコード管理機関コード TEXT,
  発信センターコード管理機関コード TEXT,
  発信者コード管理機関コード TEXT,
  受信VANコード管理機関コード TEXT,
  受信センターコード管理機関コード TEXT,
  受信者コード管理機関コード TEXT,
  PRIMARY KEY (相手先コード, 自社コード, 情報区分)
);

CREATE TABLE FL1902フォーマット情報マスタ (
  情報区分コード TEXT NOT NULL,
  BPID TEXT NOT NULL,
  様式識別 TEXT,
  シンタックスIDバージョン TEXT,
  格納モード TEXT,
  "1バイト文字集合" TEXT,
  "2バイト文字集合" TEXT,
  ローカル形式 TEXT,
  XML文字コード TEXT,
  PRIMARY KEY (情報区分コード, BPID)
);

CREATE TABLE FL1903レコードフォーマット情報マスタ (
  フォーマット種別 TEXT NOT NULL,
  情報区分コード TEXT NOT NULL,
  BPID TEXT NOT NULL,
  項目通番 INTEGER NOT NULL,
  対応項目通番 INTEGER,
  レベル番号 INTEGER,
  項目№ INTEGER,
  項目位置 TEXT,
  項目名称 TEXT,
  属性 TEXT,
  長さ INTEGER,
  小数部長さ INTEGER,
  マルチ明細番号 TEXT,
  繰返し数 INTEGER,
  固定項目値 TEXT,
  変換エラー対処 TEXT,
  PRIMARY KEY (フォーマット種別, 情報区分コード, BPID, 項目通番)
);

CREATE TABLE FL0003担当者マスタ (
  担当者コード TEXT NOT NULL PRIMARY KEY,
  担当者氏名 TEXT,
  パスワード TEXT,
  IME起動モード INTEGER,
  権限レベル INTEGER
);
