-- Demo master data: category names, partner centers, their partner companies and information
-- codes, and two staff members. Plain SQL that both databases accept.

INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('送受信方式', 'Z', 'TCP手順');
INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('送受信方式', 'M', 'メール');
INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('送受信方式', 'W', 'ファイル');
INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('送受信方式', 'S', 'SFTP');
INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('送受信方式', 'Q', '送信なし');

-- Centers listed on the main screen (相手先種別 '1'): one per send method, C04 in the XML form.
INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別, 送受信データ形式,
    QTX送信ファイルパス, QTX送信相手先番号, QTX送信ファイル番号, 相手先メールアドレス)
  VALUES ('C01', '東海精機株式会社　部品センター', 'Z', '1', 'C',
    '/tmp/edi-demo/qtx-send/C01SEND.CII', 5, 1, NULL);
INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別, 送受信データ形式,
    QTX送信ファイルパス, QTX送信相手先番号, QTX送信ファイル番号, 相手先メールアドレス)
  VALUES ('C02', '北陸電装株式会社', 'M', '1', 'C', NULL, 0, 0, 'partner@localhost');
INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別, 送受信データ形式,
    QTX送信ファイルパス, QTX送信相手先番号, QTX送信ファイル番号, 相手先メールアドレス)
  VALUES ('C03', '関西ﾌﾟﾚｽ工業', 'W', '1', 'C', '/tmp/edi-demo/save/C03SEND.CII', 0, 0, NULL);
INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別, 送受信データ形式,
    QTX送信ファイルパス, QTX送信相手先番号, QTX送信ファイル番号, 相手先メールアドレス)
  VALUES ('C04', '九州樹脂化成（XML）', 'M', '1', 'X', NULL, 0, 0, 'xml-partner@localhost');
INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別, 送受信データ形式,
    QTX送信ファイルパス, QTX送信相手先番号, QTX送信ファイル番号, 相手先メールアドレス)
  VALUES ('C05', '社内検証センター', 'Q', '1', 'C', NULL, 0, 0, NULL);
-- A receiving partner: never listed on the main screen.
INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別, 送受信データ形式,
    QTX送信ファイルパス, QTX送信相手先番号, QTX送信ファイル番号, 相手先メールアドレス)
  VALUES ('R01', '受信専用センター', 'Z', '2', 'C', '/tmp/edi-demo/qtx-send/R01RECV.CII', 6, 2, NULL);

-- Partner companies served through each center.
INSERT INTO FL1915センタ利用企業マスタ (センターコード, 相手先企業コード) VALUES ('C01', 'M1');
INSERT INTO FL1915センタ利用企業マスタ (センターコード, 相手先企業コード) VALUES ('C02', 'M2');
INSERT INTO FL1915センタ利用企業マスタ (センターコード, 相手先企業コード) VALUES ('C03', 'M3');
INSERT INTO FL1915センタ利用企業マスタ (センターコード, 相手先企業コード) VALUES ('C04', 'M4');
INSERT INTO FL1915センタ利用企業マスタ (センターコード, 相手先企業コード) VALUES ('C05', 'M5');
INSERT INTO FL1915センタ利用企業マスタ (センターコード, 相手先企業コード) VALUES ('R01', 'M1');

-- Information codes sent per center (looked up by the center code); C05 has none and takes
-- them from [JKBN_K_S] of EDI.ini.
INSERT INTO FL1914利用情報区分マスタ (相手先企業コード, 送受信種別, 情報区分コード) VALUES ('C01', 'S', '0100');
INSERT INTO FL1914利用情報区分マスタ (相手先企業コード, 送受信種別, 情報区分コード) VALUES ('C01', 'S', '0200');
INSERT INTO FL1914利用情報区分マスタ (相手先企業コード, 送受信種別, 情報区分コード) VALUES ('C02', 'S', '0100');
INSERT INTO FL1914利用情報区分マスタ (相手先企業コード, 送受信種別, 情報区分コード) VALUES ('C02', 'S', '0200');
INSERT INTO FL1914利用情報区分マスタ (相手先企業コード, 送受信種別, 情報区分コード) VALUES ('C03', 'S', '0100');
INSERT INTO FL1914利用情報区分マスタ (相手先企業コード, 送受信種別, 情報区分コード) VALUES ('C04', 'S', '0100');
INSERT INTO FL1914利用情報区分マスタ (相手先企業コード, 送受信種別, 情報区分コード) VALUES ('C04', 'S', '0200');
INSERT INTO FL1914利用情報区分マスタ (相手先企業コード, 送受信種別, 情報区分コード) VALUES ('R01', 'R', '0100');

-- Staff (passwords in the legacy plain form).
INSERT INTO FL0003担当者マスタ (担当者コード, 担当者氏名, パスワード, IME起動モード, 権限レベル)
  VALUES ('0000001', '山田　太郎', 'demo', 0, 1);
INSERT INTO FL0003担当者マスタ (担当者コード, 担当者氏名, パスワード, IME起動モード, 権限レベル)
  VALUES ('0000002', '佐藤　花子', 'sato2', 0, 9);
